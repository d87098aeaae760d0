#include "report/indent.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "game/locations.h"
#include "report/json.h"

namespace waymarrow {
namespace {

std::string indented(std::string_view compact) {
  std::string out;
  appendIndented(out, compact);
  return out;
}

// Drops the blanks and line feeds that the layout adds, leaving strings alone.
std::string withoutLayout(std::string_view text) {
  std::string out;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      out.push_back(c);
      if (c == '\\' && i + 1 < text.size()) {
        out.push_back(text[++i]);
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
      out.push_back(c);
    } else if (c != ' ' && c != '\n') {
      out.push_back(c);
    }
  }
  return out;
}

struct LayoutCase {
  const char* label;
  std::string_view compact;
  std::string_view expected;
};

class IndentLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(IndentLayout, LaysOutTokens) {
  EXPECT_EQ(indented(GetParam().compact), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IndentLayout,
    ::testing::Values(
        LayoutCase{"notFoundBody", "{\"message\":\"Not Found\"}\n",
                   "{\n  \"message\": \"Not Found\"\n}\n"},
        LayoutCase{"emptyTopLevel", "{}\n", "{}\n"},
        LayoutCase{"nestedEmptyObjects", R"({"a":{},"b":{"c":{},"d":{}}})",
                   "{\n  \"a\": {},\n  \"b\": {\n    \"c\": {},\n    \"d\": {}\n  }\n}"},
        LayoutCase{"arrays", "[1,[2,[]],{\"k\":[true,null]},[]]",
                   "[\n  1,\n  [\n    2,\n    []\n  ],\n  {\n    \"k\": [\n      true,\n"
                   "      null\n    ]\n  },\n  []\n]"},
        LayoutCase{"stringsHoldingStructure", R"({"k{[,:]}":"v\"},{:\\","x":"\\"})",
                   "{\n  \"k{[,:]}\": \"v\\\"},{:\\\\\",\n  \"x\": \"\\\\\"\n}"},
        LayoutCase{"trailingBytesKept", "{\"a\":1} \r\nrest", "{\n  \"a\": 1\n} \r\nrest"},
        LayoutCase{"oldLayoutReplaced", "{ \"a\" :\n [ ] }", "{\n  \"a\": []\n}"}),
    [](const ::testing::TestParamInfo<LayoutCase>& info) { return info.param.label; });

TEST(Indent, AppendsToWhatIsThere) {
  std::string out = "HTTP";
  appendIndented(out, "[1]");
  EXPECT_EQ(out, "HTTP[\n  1\n]");
}

TEST(Indent, FullReportRoundTrips) {
  Save report = emptySave();
  report.Debug.Seed = "12345";
  report.Scene = "Frog's Domain";
  report.Scenes["Shop"].Entrances["Shop Portal"] = "Windmill Shop";
  report.Scenes["Swamp"].Checks["Chest {1}, \"a\": [b]"] = true;
  std::string compact;
  appendReportJson(compact, report);
  compact.push_back('\n');

  const std::string pretty = indented(compact);
  ASSERT_EQ(pretty.back(), '\n');
  // The body's line feed is copied, not part of the layout.
  EXPECT_EQ(withoutLayout(std::string_view(pretty).substr(0, pretty.size() - 1)) + "\n", compact);
  EXPECT_EQ(pretty.substr(0, 22), "{\n  \"Debug\": {\n    \"Na");
  EXPECT_NE(pretty.find("\n      \"Checks\": {},\n      \"Entrances\": {}\n    },\n"),
            std::string::npos);
  EXPECT_NE(pretty.find("\n      \"Checks\": {\n        \"Chest {1}, \\\"a\\\": [b]\": true\n"
                        "      },\n"),
            std::string::npos);
  EXPECT_EQ(pretty.substr(pretty.size() - 6), "  }\n}\n");
}

// Malformed input: whatever comes out, it stops cleanly and stays bounded.
TEST(Indent, MalformedInputStopsSafely) {
  EXPECT_EQ(indented(""), "");
  EXPECT_EQ(indented("{"), "{");
  EXPECT_EQ(indented("{\"a\":1"), "{\n  \"a\": 1");
  EXPECT_EQ(indented("{\"a\\"), "{\n  \"a\\");
  EXPECT_EQ(indented("]]{"), "]]{");
  EXPECT_EQ(indented("\"ab"), "\"ab");
  EXPECT_EQ(indented("{]}"), "{]}");
  EXPECT_EQ(indented("{,,}"), "{\n  ,\n  ,\n  \n}");

  const std::string deep(100000, '[');
  const std::string out = indented(deep);
  EXPECT_EQ(out.substr(0, 6), "[\n  [\n");
  EXPECT_LT(out.size(), 1000000u);  // nesting is cut off instead of growing without bound
}

}  // namespace
}  // namespace waymarrow
