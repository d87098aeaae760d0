#include "text/control_escape.h"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace waymarrow {
namespace {

using namespace std::string_view_literals;

std::string escaped(std::string_view text) {
  std::string out;
  appendControlEscaped(out, text);
  return out;
}

TEST(ControlEscape, Table) {
  const struct {
    std::string_view in;
    std::string_view out;
  } cases[] = {
      {"", ""},
      {"open /saves/Slot_0.tunic: No such file", "open /saves/Slot_0.tunic: No such file"},
      // Backslashes and quotes are no controls: a Windows path reads as written.
      {R"(C:\Users\you\saves "x")", R"(C:\Users\you\saves "x")"},
      {"a\nb\r\n\tc", "a\\nb\\r\\n\\tc"},
      // A forged second entry and a terminal title change stay on one line,
      // inert.
      {"x\nwaymarrow: http: panic serving 203.0.113.9:4444: y",
       "x\\nwaymarrow: http: panic serving 203.0.113.9:4444: y"},
      {"\x1b]0;owned\x07\x1b[2J", "\\x1b]0;owned\\x07\\x1b[2J"},
      {"\0\x01\x1f\x7f"sv, "\\x00\\x01\\x1f\\x7f"},
      // C1 controls as UTF-8 (U+009B is a one-byte CSI on some terminals).
      {"\xC2\x9B" "31m \xC2\x80 \xC2\x9F", "\\u009b31m \\u0080 \\u009f"},
      // Other characters stay: the first one above C1, accents, CJK, emoji.
      {"\xC2\xA0 caf\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x98\x80", "\xC2\xA0 caf\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x98\x80"},
      // Bytes that are no UTF-8, one escape each, the next byte a fresh start.
      {"a\x9B" "b", "a\\x9bb"},
      {"\xC3", "\\xc3"},
      {"\xE2\x82" "A", "\\xe2\\x82A"},
      {"\xC0\xAF \xED\xA0\x80 \xFF", "\\xc0\\xaf \\xed\\xa0\\x80 \\xff"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.in)));
    const std::string text = escaped(c.in);
    EXPECT_EQ(text, c.out);
    // Whatever the input, nothing below a blank is left.
    for (const char ch : text) {
      EXPECT_GE(static_cast<unsigned char>(ch), 0x20);
      EXPECT_NE(ch, '\x7f');
    }
  }
}

TEST(ControlEscape, AppendsToWhatIsThere) {
  std::string out = "reason: ";
  appendControlEscaped(out, "a\nb");
  EXPECT_EQ(out, "reason: a\\nb");
}

}  // namespace
}  // namespace waymarrow
