#include "report/json.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "support/reader_checks.h"

namespace waymarrow {
namespace {

using test_support::reportJson;

// Starts from an empty string, so the result is the quoted text alone; appending behind existing
// text has its own test at the end.
std::string jsonString(std::string_view text) {
  std::string out;
  appendJsonString(out, text);
  return out;
}

const std::string kZeroTotals =
    R"({"Entrances":{"Total":0,"Undiscovered":0},"Checks":{"Total":0,"Undiscovered":0}})";

// Empty strings come out as "" and empty maps as {}, never as null or left out. Save's `text`
// member must not show up.
TEST(ReportJson, ZeroValueReport) {
  EXPECT_EQ(reportJson(Save{}),
            R"({"Debug":{"Name":"","Seed":"","SpoilerSeed":"","Archipelago":false,)"
            R"("Randomized":false,"HexQuest":false,"EntranceRando":false,"FixedShops":false},)"
            R"("Totals":{"Entrances":{"Total":0,"Undiscovered":0},"Checks":{"Total":0,)"
            R"("Undiscovered":0}},"Scene":"","Scenes":{}})");
}

TEST(ReportJson, TwoSceneReport) {
  Save report;
  report.Debug.Randomized = true;
  report.Debug.EntranceRando = true;
  report.Totals.Entrances = {2, 1};
  report.Scene = "Cube Cave";
  Scene& cube = report.Scenes["Cube Cave"];
  cube.Totals.Entrances = {1, 0};
  // The maps hold views, not copies, so the keys and doors here are literals, which outlive the
  // report.
  cube.Entrances["Cube Cave Exit"] = "Stick House Exit";
  // A flat_map keeps its entries in one block, so adding this scene may move the first one. `cube`
  // must not be used from here on.
  Scene& stick = report.Scenes["Stick House"];
  stick.Totals.Entrances = {1, 1};
  // An empty destination is still written, as "", and the entry is not dropped.
  stick.Entrances["Stick House Exit"] = "";

  EXPECT_EQ(
      reportJson(report),
      R"({"Debug":{"Name":"","Seed":"","SpoilerSeed":"","Archipelago":false,"Randomized":true,"HexQuest":false,"EntranceRando":true,"FixedShops":false},"Totals":{"Entrances":{"Total":2,"Undiscovered":1},"Checks":{"Total":0,"Undiscovered":0}},"Scene":"Cube Cave","Scenes":{"Cube Cave":{"Totals":{"Entrances":{"Total":1,"Undiscovered":0},"Checks":{"Total":0,"Undiscovered":0}},"Checks":{},"Entrances":{"Cube Cave Exit":"Stick House Exit"}},"Stick House":{"Totals":{"Entrances":{"Total":1,"Undiscovered":1},"Checks":{"Total":0,"Undiscovered":0}},"Checks":{},"Entrances":{"Stick House Exit":""}}}})");
}

// Every field holds a value of its own, so a field written under the wrong
// key or in the wrong place shows.
TEST(ReportJson, EveryFieldInItsPlace) {
  Save report;
  // The values are matched to Debug's members by position, so reordering the struct changes what
  // they mean. The booleans alternate, so swapping two neighbours changes the text.
  report.Debug = {"save.tunic", "123", "456", true, false, true, false, true};
  report.Totals = {{1, 2}, {3, 4}};
  report.Scene = "Shop";
  Scene& shop = report.Scenes["Shop"];
  // The largest int64 has 19 digits and must come out exactly; a detour through a double would
  // round it.
  shop.Totals = {{5, 6}, {7, std::numeric_limits<std::int64_t>::max()}};
  // Given as b, a and expected as a, b: the order comes from the map, not from insertion.
  shop.Checks = {{"b", false}, {"a", true}};
  shop.Entrances = {{"Shop Portal", "Windmill Shop"}};

  EXPECT_EQ(reportJson(report),
            R"({"Debug":{"Name":"save.tunic","Seed":"123","SpoilerSeed":"456","Archipelago":true,)"
            R"("Randomized":false,"HexQuest":true,"EntranceRando":false,"FixedShops":true},)"
            R"("Totals":{"Entrances":{"Total":1,"Undiscovered":2},"Checks":{"Total":3,)"
            R"("Undiscovered":4}},"Scene":"Shop","Scenes":{"Shop":{"Totals":{"Entrances":)"
            R"({"Total":5,"Undiscovered":6},"Checks":{"Total":7,"Undiscovered":)"
            R"(9223372036854775807}},"Checks":{"a":true,"b":false},)"
            R"("Entrances":{"Shop Portal":"Windmill Shop"}}}})");
}

// The name starting with byte 0xC3 tells signed from unsigned comparison: as a signed char it is
// -61 and would sort before "F", but it has to come last.
TEST(ReportJson, MapKeysInUnsignedByteOrder) {
  Save report;
  for (const char* name : {"Quarry Entryway", "Frog's Domain", "Quarry", "Frog Stairway",
                           "Guardhouse 2", "Guardhouse 1", "\xC3\xA9tage", "zz", "Z"}) {
    // Looking up a missing key is enough to insert a zero-valued Scene.
    report.Scenes[name];
  }
  std::string expected = R"({"Debug":{"Name":"","Seed":"","SpoilerSeed":"","Archipelago":false,)"
                         R"("Randomized":false,"HexQuest":false,"EntranceRando":false,)"
                         R"("FixedShops":false},"Totals":)" +
                         kZeroTotals + R"(,"Scene":"","Scenes":{)";
  bool first = true;
  // Space (0x20) < apostrophe (0x27); a prefix comes first; bytes >= 0x80
  // after every ASCII letter.
  for (const char* name : {"Frog Stairway", "Frog's Domain", "Guardhouse 1", "Guardhouse 2",
                           "Quarry", "Quarry Entryway", "Z", "zz", "\xC3\xA9tage"}) {
    if (!first) expected += ",";
    first = false;
    // The names go in unescaped, which holds only because none contains a character the report
    // escapes: the apostrophe and the valid two-byte letter are copied as they are.
    expected += std::string("\"") + name + "\":{\"Totals\":" + kZeroTotals +
                R"(,"Checks":{},"Entrances":{}})";
  }
  expected += "}}";
  EXPECT_EQ(reportJson(report), expected);
}

// Map keys must follow the same escaping rules as values, so special characters stand on both
// sides of the colon here.
TEST(ReportJson, KeysAndValuesAreEscaped) {
  Save report;
  Scene& scene = report.Scenes["Hero's Grave"];
  scene.Checks["Bag & <Box>"] = true;
  scene.Entrances["A\xFF"] = "Hero's \"Door\"";
  const std::string json = reportJson(report);
  EXPECT_NE(json.find(R"("Hero's Grave":{)"), std::string::npos) << json;
  EXPECT_NE(json.find(R"("Checks":{"Bag \u0026 \u003cBox\u003e":true})"), std::string::npos)
      << json;
  EXPECT_NE(json.find(R"("Entrances":{"A\ufffd":"Hero's \"Door\""})"), std::string::npos) << json;
}

// The text is sized from the report's strings before it is written; text
// that escapes to far more than that grows while it is written, after what
// the text held before.
TEST(ReportJson, TextLongerThanItsEstimateKeepsWhatCameBefore) {
  Save report;
  const std::string name(20000, '<');  // each byte written as six
  report.Scenes["Hero's Grave"].Checks[name] = true;
  ReportText text = "before:";
  appendReportJson(text, report);
  const std::string_view written(text.data(), text.size());
  EXPECT_EQ(written, "before:" + reportJson(report));
  EXPECT_NE(written.find(jsonString(name) + ":true}"), std::string_view::npos);
  EXPECT_TRUE(written.ends_with("}}}}"));
}

// The texts are views because a case may contain a NUL byte, where a plain C string would end.
// `label` becomes part of a test name, so it must be unique and made of letters and digits.
struct EscapeCase {
  const char* label;
  std::string_view input;
  std::string_view expected;  // without the surrounding quotes
};

class JsonStringEscaping : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(JsonStringEscaping, WritesQuotedEscapedText) {
  const EscapeCase& c = GetParam();
  EXPECT_EQ(jsonString(c.input), "\"" + std::string(c.expected) + "\"");
}

using namespace std::string_view_literals;

const EscapeCase kEscapeCases[] = {
        EscapeCase{"empty", "", ""}, EscapeCase{"plain", "Cube Cave Exit", "Cube Cave Exit"},
        EscapeCase{"quote", "say \"hi\"", R"(say \"hi\")"},
        EscapeCase{"backslash", "a\\b", R"(a\\b)"},
        EscapeCase{"shortEscapes", "\b\f\n\r\t", R"(\b\f\n\r\t)"},
        EscapeCase{"nul", "a\0b"sv, R"(a\u0000b)"},
        EscapeCase{"otherControls", "\x01\x0b\x1a\x1f", R"(\u0001\u000b\u001a\u001f)"},
        EscapeCase{"htmlCharacters", "<a href=x>&amp;", R"(\u003ca href=x\u003e\u0026amp;)"},
        EscapeCase{"copiedAscii", "it's a/b \x7f ~", "it's a/b \x7f ~"},
        EscapeCase{"lineSeparators",
                   "a\xE2\x80\xA8"
                   "b\xE2\x80\xA9",
                   R"(a\u2028b\u2029)"},
        EscapeCase{"neighboursOfLineSeparators", "\xE2\x80\xA7\xE2\x80\xAA",
                   "\xE2\x80\xA7\xE2\x80\xAA"},
        EscapeCase{"validMultiByte",
                   "\xC2\x80 \xC3\xA9 \xE0\xA0\x80 \xE2\x82\xAC \xED\x9F\xBF \xEE\x80\x80 "
                   "\xF0\x90\x80\x80 \xF0\x9D\x84\x9E \xF4\x8F\xBF\xBF",
                   "\xC2\x80 \xC3\xA9 \xE0\xA0\x80 \xE2\x82\xAC \xED\x9F\xBF \xEE\x80\x80 "
                   "\xF0\x90\x80\x80 \xF0\x9D\x84\x9E \xF4\x8F\xBF\xBF"},
        EscapeCase{"literalReplacementCharacter", "\xEF\xBF\xBD", "\xEF\xBF\xBD"},
        EscapeCase{"strayContinuation", "a\x80z", R"(a\ufffdz)"},
        EscapeCase{"invalidLeadBytes", "\xC0\xC1\xF5\xFF", R"(\ufffd\ufffd\ufffd\ufffd)"},
        EscapeCase{"overlongTwoByte", "\xC0\x80", R"(\ufffd\ufffd)"},
        EscapeCase{"overlongThreeByte", "\xE0\x9F\xBF", R"(\ufffd\ufffd\ufffd)"},
        EscapeCase{"overlongFourByte", "\xF0\x8F\xBF\xBF", R"(\ufffd\ufffd\ufffd\ufffd)"},
        EscapeCase{"surrogate", "\xED\xA0\x80", R"(\ufffd\ufffd\ufffd)"},
        EscapeCase{"beyondU10FFFF", "\xF4\x90\x80\x80", R"(\ufffd\ufffd\ufffd\ufffd)"},
        EscapeCase{"truncatedAtEnd", "ab\xE2\x82", R"(ab\ufffd\ufffd)"},
        EscapeCase{"truncatedFourByte", "\xF0\x9D\x84x", R"(\ufffd\ufffd\ufffdx)"},
        EscapeCase{"truncatedLineSeparator", "\xE2\x80", R"(\ufffd\ufffd)"},
        // The byte after a bad one starts afresh, so a valid sequence there
        // survives.
        EscapeCase{"leadThenValid", "\xC3\xC3\xA9", "\\ufffd\xC3\xA9"},
        EscapeCase{"mixed", "\xC3\xA9<\xFF\n\xE2\x80\xA8\"", R"(é\u003c\ufffd\n\u2028\")"}};

// Names each test after its label, so a failure shows the case rather than an index.
INSTANTIATE_TEST_SUITE_P(Rules, JsonStringEscaping, ::testing::ValuesIn(kEscapeCases),
                         [](const ::testing::TestParamInfo<EscapeCase>& info) { return info.param.label; });

// The writer tests and copies a short string (4 to 32 bytes) as two
// overlapping blocks, and longer text many bytes at a time, finishing with
// one copy that may overlap what it wrote: every case above, after and
// before runs of plain text of many lengths, comes out the same.
TEST(JsonString, EscapesAnywhereInLongerText) {
  // Plain ASCII that needs no escaping, so it passes through unchanged and cannot complete a
  // truncated sequence beside it. It must stay longer than the longest head (40) and tail (31) cut
  // from it.
  const std::string filler = "The quick brown fox jumps over the lazy dog: 0123456789 (x)";
  for (const EscapeCase& c : kEscapeCases) {
    for (std::size_t before = 0; before <= 40; ++before) {
      // Lengths on either side of 8 and 16, where copying in blocks would change its path.
      for (const std::size_t after : {0, 1, 7, 8, 9, 15, 16, 17, 31}) {
        const std::string head = filler.substr(0, before);
        const std::string tail = filler.substr(filler.size() - after);
        const std::string got = jsonString(head + std::string(c.input) + tail);
        ASSERT_EQ(got, "\"" + head + std::string(c.expected) + tail + "\"")
            << c.label << ", " << before << " bytes before, " << after << " after";
      }
    }
  }
}

// Earlier content stays, and two calls in a row put their strings side by side: separators are the
// caller's job.
TEST(JsonString, AppendsToWhatIsThere) {
  std::string out = "x:";
  appendJsonString(out, "a<b");
  appendJsonString(out, "\xFF");
  EXPECT_EQ(out, R"(x:"a\u003cb""\ufffd")");
}

}  // namespace
}  // namespace waymarrow
