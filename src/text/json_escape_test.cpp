#include "text/json_escape.h"

#include <string>
#include <string_view>

#include <boost/json.hpp>
#include <gtest/gtest.h>

namespace waymarrow {
namespace {

using namespace std::string_view_literals;

std::string quoted(std::string_view text, JsonEscaping rules) {
  std::string out;
  appendEscapedJson(out, text, rules);
  return out;
}

// Each input with what the report and the log make of it (without the
// surrounding quotes); the two columns differ exactly where the rules do.
struct Case {
  std::string_view in;
  std::string_view report;
  std::string_view log;
};

const Case cases[] = {
    {"", "", ""},
    {"plain text 123", "plain text 123", "plain text 123"},
    {"say \"hi\"", R"(say \"hi\")", R"(say \"hi\")"},
    {"a\\b", R"(a\\b)", R"(a\\b)"},
    {"\n\r\t", R"(\n\r\t)", R"(\n\r\t)"},
    {"\b\f", R"(\b\f)", R"(\u0008\u000c)"},
    {"a\0b"sv, R"(a\u0000b)", R"(a\u0000b)"},
    {"\x01\x0b\x1a\x1f", R"(\u0001\u000b\u001a\u001f)", R"(\u0001\u000b\u001a\u001f)"},
    {"\x7f / ~ it's", "\x7f / ~ it's", "\x7f / ~ it's"},  // DEL is not escaped
    {"<a href='x'>&amp;</a>", R"(\u003ca href='x'\u003e\u0026amp;\u003c/a\u003e)",
     "<a href='x'>&amp;</a>"},
    {"a\xE2\x80\xA8" "b\xE2\x80\xA9", R"(a\u2028b\u2029)", "a\xE2\x80\xA8" "b\xE2\x80\xA9"},
    {"\xE2\x80\xA7\xE2\x80\xAA", "\xE2\x80\xA7\xE2\x80\xAA", "\xE2\x80\xA7\xE2\x80\xAA"},
    // Well-formed UTF-8 is copied: U+0080, U+00E9, U+0800, U+20AC, U+D7FF,
    // U+E000, U+10000, U+1D11E, U+10FFFF and a real U+FFFD.
    {"\xC2\x80 \xC3\xA9 \xE0\xA0\x80 \xE2\x82\xAC \xED\x9F\xBF \xEE\x80\x80 \xF0\x90\x80\x80 "
     "\xF0\x9D\x84\x9E \xF4\x8F\xBF\xBF \xEF\xBF\xBD",
     "\xC2\x80 \xC3\xA9 \xE0\xA0\x80 \xE2\x82\xAC \xED\x9F\xBF \xEE\x80\x80 \xF0\x90\x80\x80 "
     "\xF0\x9D\x84\x9E \xF4\x8F\xBF\xBF \xEF\xBF\xBD",
     "\xC2\x80 \xC3\xA9 \xE0\xA0\x80 \xE2\x82\xAC \xED\x9F\xBF \xEE\x80\x80 \xF0\x90\x80\x80 "
     "\xF0\x9D\x84\x9E \xF4\x8F\xBF\xBF \xEF\xBF\xBD"},
    // Each byte that begins no well-formed sequence becomes \ufffd, and the
    // next one starts afresh.
    {"ok\x80ok", R"(ok\ufffdok)", R"(ok\ufffdok)"},
    {"\xC3", R"(\ufffd)", R"(\ufffd)"},
    {"\xC3\xC3\xA9", "\\ufffd\xC3\xA9", "\\ufffd\xC3\xA9"},  // a valid one after a bad one
    {"\xC0\xAF", R"(\ufffd\ufffd)", R"(\ufffd\ufffd)"},                           // overlong "/"
    {"\xE0\x80\xAF", R"(\ufffd\ufffd\ufffd)", R"(\ufffd\ufffd\ufffd)"},           // overlong
    {"\xF0\x80\x80\xAF", R"(\ufffd\ufffd\ufffd\ufffd)", R"(\ufffd\ufffd\ufffd\ufffd)"},
    {"\xED\xA0\x80", R"(\ufffd\ufffd\ufffd)", R"(\ufffd\ufffd\ufffd)"},           // surrogate
    {"\xF4\x90\x80\x80", R"(\ufffd\ufffd\ufffd\ufffd)", R"(\ufffd\ufffd\ufffd\ufffd)"},
    {"\xC1\xF5\xFF", R"(\ufffd\ufffd\ufffd)", R"(\ufffd\ufffd\ufffd)"},
    {"a\xE2\x82", R"(a\ufffd\ufffd)", R"(a\ufffd\ufffd)"},  // cut short at the end
    {"\xE2\x82" "A", R"(\ufffd\ufffdA)", R"(\ufffd\ufffdA)"},  // cut short by ASCII
    {"\xE2\x80", R"(\ufffd\ufffd)", R"(\ufffd\ufffd)"},     // a line separator cut short
    {"\xE2\x82\xE2\x82\xAC", "\\ufffd\\ufffd\xE2\x82\xAC", "\\ufffd\\ufffd\xE2\x82\xAC"},
    {"\xC3\xA9<\xFF\n\xE2\x80\xA8\"", "\xC3\xA9\\u003c\\ufffd\\n\\u2028\\\"",
     "\xC3\xA9<\\ufffd\\n\xE2\x80\xA8\\\""},
};

TEST(JsonEscape, ReportAndLogRules) {
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.in)));
    for (const auto& [rules, expected] : {std::pair{JsonEscaping::Report, c.report},
                                          std::pair{JsonEscaping::Log, c.log}}) {
      const std::string text = quoted(c.in, rules);
      EXPECT_EQ(text, "\"" + std::string(expected) + "\"");
      // Whatever the input, the result is a JSON string.
      EXPECT_NO_THROW(boost::json::parse(text));
    }
  }
}

// Short strings (4 to 32 bytes) are tested and copied as two overlapping
// blocks, longer text sixteen bytes at a time, finished by one copy that
// may overlap what was written: every case, after and before runs of plain
// text of many lengths, comes out the same under both rules.
TEST(JsonEscape, EscapesAnywhereInLongerText) {
  const std::string filler = "The quick brown fox jumps over the lazy dog: 0123456789 (x)";
  for (const Case& c : cases) {
    for (std::size_t before = 0; before <= 40; ++before) {
      for (const std::size_t after : {0, 1, 3, 7, 8, 9, 15, 16, 17, 31}) {
        const std::string head = filler.substr(0, before);
        const std::string tail = filler.substr(filler.size() - after);
        const std::string text = head + std::string(c.in) + tail;
        ASSERT_EQ(quoted(text, JsonEscaping::Report), "\"" + head + std::string(c.report) + tail + "\"")
            << ::testing::PrintToString(text);
        ASSERT_EQ(quoted(text, JsonEscaping::Log), "\"" + head + std::string(c.log) + tail + "\"")
            << ::testing::PrintToString(text);
      }
    }
  }
}

TEST(JsonEscape, SequenceCutByTheEndOfTheViewIsInvalid) {
  // The bytes that would complete the sequence lie just past the view.
  const std::string_view whole = "a\xE2\x82\xAC";
  EXPECT_EQ(quoted(whole.substr(0, 3), JsonEscaping::Log), R"("a\ufffd\ufffd")");
  EXPECT_EQ(quoted(whole.substr(0, 2), JsonEscaping::Report), R"("a\ufffd")");
}

TEST(JsonEscape, AppendsToWhatIsThere) {
  std::string out = "x:";
  appendEscapedJson(out, "a<b", JsonEscaping::Report);
  appendEscapedJson(out, "a<b", JsonEscaping::Log);
  EXPECT_EQ(out, R"(x:"a\u003cb""a<b")");
}

}  // namespace
}  // namespace waymarrow
