#include "readers/spoiler_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "game/locations.h"
#include "platform/platform.h"
#include "readers/line_reader.h"
#include "support/reader_checks.h"

namespace waymarrow {
namespace {

using test_support::member;
using test_support::sameReport;
using test_support::LogCapture;
using test_support::TempDir;

// Adds one check line's effect to an expected report.
void check(Save& report, const std::string& area, const std::string& name, bool found) {
  Scene& scene = report.Scenes.at(area);
  report.Totals.Checks.Total += 1;
  scene.Totals.Checks.Total += 1;
  if (!found) {
    report.Totals.Checks.Undiscovered += 1;
    scene.Totals.Checks.Undiscovered += 1;
  }
  scene.Checks[report.text.copyOf(name)] = found;
}

struct LogCase {
  const char* name;
  std::vector<std::string> lines;
  // Turns an empty report and map into the expected ones.
  std::function<void(Save&, SpoilerMap&)> expect;
  std::vector<std::string> unknownLocations = {};
};

void runCases(const std::vector<LogCase>& cases) {
  for (const LogCase& c : cases) {
    Save report = emptySave();
    LogCapture capture;
    SpoilerLogPass pass(report);
    for (const std::string& line : c.lines) pass.apply(line);
    const SpoilerMap spoiler = pass.finish();

    std::vector<std::string> unknown;
    for (const auto& entry : capture.entries()) {
      EXPECT_EQ(member(entry, "msg"), "Ignoring unknown check location") << c.name;
      EXPECT_EQ(member(entry, "level"), "warn") << c.name;
      unknown.push_back(member(entry, "location"));
    }
    EXPECT_EQ(unknown, c.unknownLocations) << c.name;

    Save expected = emptySave();
    SpoilerMap expectedSpoiler;
    c.expect(expected, expectedSpoiler);
    EXPECT_TRUE(sameReport(expected, report)) << c.name;
    EXPECT_EQ(spoiler, expectedSpoiler) << c.name;
  }
}

TEST(SpoilerLog, QuiesceSkipsTheTabLedRunAfterMajorItems) {
  runCases({
      {"tab-led checks after Major Items skipped until a line without a tab",
       {"Major Items", "\tx Overworld - A: i", "\t- Overworld - B: i", "", "\tx Overworld - C: i"},
       [](Save& r, SpoilerMap&) { check(r, "Overworld", "C", true); }},
      {"space-led lines end the skip at once",
       {"Major Items", "  x Overworld - A: i", "\tx Overworld - B: i"},
       [](Save& r, SpoilerMap&) {
         check(r, "Overworld", "A", true);
         check(r, "Overworld", "B", true);
       }},
      {"Major Items during a skip keeps skipping",
       {"Major Items", "\tx Overworld - A: i", "Major Items", "\tx Overworld - B: i", "Seed: 5",
        "\tx Overworld - C: i"},
       [](Save& r, SpoilerMap&) {
         r.Debug.SpoilerSeed = "5";
         check(r, "Overworld", "C", true);
       }},
      {"skipped run holds entrances too",
       {"Major Items", "\t- Cube Cave Exit -- Stick House Exit", "x", "\t- Cube Cave Exit -- Windmill Exit"},
       [](Save& r, SpoilerMap& s) {
         r.Totals.Entrances.Total = 2;
         s = {{"Cube Cave Exit", "Windmill Exit"}, {"Windmill Exit", "Cube Cave Exit"}};
       }},
      {"Major Items is matched exactly",
       {"Major Items ", "\tx Overworld - A: i", " Major Items", "\tx Overworld - B: i", "major items",
        "\tx Overworld - C: i"},
       [](Save& r, SpoilerMap&) {
         check(r, "Overworld", "A", true);
         check(r, "Overworld", "B", true);
         check(r, "Overworld", "C", true);
       }},
      {"tab-led lines outside a skip are read", {"\tx Overworld - A: i"},
       [](Save& r, SpoilerMap&) { check(r, "Overworld", "A", true); }},
  });
}

// Checks and doors come out in unsigned byte order of their names, whatever
// order the log lists them in: names around the edges of the sort's
// eight-byte words, names alike in their first sixteen bytes, bytes above 0x7F.
TEST(SpoilerLog, NamesComeOutInByteOrder) {
  // Between nine and fifteen bytes a name's second word is read from its
  // end: "abcdefghi\xff" must still come after every "abcdefghij...".
  const std::vector<std::string> ascending = {"\x01", "a", "a\x01", "ab", "abcdefgh", "abcdefgh!",
                                              "abcdefghij", "abcdefghijklmno", "abcdefghijklmnoa",
                                              "abcdefghijklmnop", "abcdefghijklmnopX", "abcdefghijklmnopY",
                                              "abcdefghi\xff", "abcdefghz", "b", "\x7f", "\x80", "\xff"};
  std::vector<std::string> lines;  // the pass keeps views of them
  for (auto name = ascending.rbegin(); name != ascending.rend(); ++name) {
    lines.push_back("\tx Overworld - " + *name + ": i");
    lines.push_back("\t- " + *name + " -- to " + *name);
  }
  Save report = emptySave();
  SpoilerLogPass pass(report);
  for (const std::string& line : lines) pass.apply(line);
  const SpoilerMap spoiler = pass.finish();

  std::vector<std::string> checks;
  for (const auto& [name, found] : report.Scenes.at("Overworld").Checks) checks.emplace_back(name);
  EXPECT_EQ(checks, ascending);
  std::vector<std::string> doors;
  for (const auto& [door, destination] : spoiler) doors.emplace_back(door);
  EXPECT_TRUE(std::is_sorted(doors.begin(), doors.end()));
  ASSERT_EQ(doors.size(), 2 * ascending.size());
  // Each is found where its order puts it.
  for (const std::string& name : ascending) {
    EXPECT_TRUE(report.Scenes.at("Overworld").Checks.contains(name)) << name;
    const auto pair = spoiler.find(name);
    ASSERT_NE(pair, spoiler.end()) << name;
    EXPECT_EQ(pair->second, "to " + name);
  }
}

TEST(SpoilerLog, SeedLines) {
  runCases({
      {"digits", {"Seed: 123456"}, [](Save& r, SpoilerMap&) { r.Debug.SpoilerSeed = "123456"; }},
      {"empty seed replaces", {"Seed: 9", "Seed: "}, [](Save& r, SpoilerMap&) { r.Debug.SpoilerSeed = ""; }},
      {"trailing spaces kept", {"Seed: 42  "}, [](Save& r, SpoilerMap&) { r.Debug.SpoilerSeed = "42  "; }},
      {"led by a space, without the space, other case: nothing",
       {"Seed: 1", " Seed: 2", "Seed:3", "seed: 4", "Seed"}, [](Save& r, SpoilerMap&) { r.Debug.SpoilerSeed = "1"; }},
      {"last seed wins", {"Seed: 1", "Seed: 2|x"}, [](Save& r, SpoilerMap&) { r.Debug.SpoilerSeed = "2|x"; }},
  });
}

TEST(SpoilerLog, CheckLines) {
  runCases({
      {"found check", {"\tx Overworld - [West] Chest: Sword"},
       [](Save& r, SpoilerMap&) { check(r, "Overworld", "[West] Chest", true); }},
      {"missing check counts in all four counters", {"\t- Overworld - [West] Chest: Sword"},
       [](Save& r, SpoilerMap&) { check(r, "Overworld", "[West] Chest", false); }},
      {"duplicate check counted twice, later mark wins",
       {"\t- Cube Cave - Holy Cross Chest: x", "\tx Cube Cave - Holy Cross Chest: y"},
       [](Save& r, SpoilerMap&) {
         check(r, "Cube Cave", "Holy Cross Chest", false);
         check(r, "Cube Cave", "Holy Cross Chest", true);
       }},
      {"an area met again after another keeps its checks, the later mark winning",
       {"\tx Overworld - B: i", "\t- Overworld - A: i", "\tx Cube Cave - C: i", "\tx Overworld - A: i",
        "\t- Overworld - D: i"},
       [](Save& r, SpoilerMap&) {
         check(r, "Overworld", "B", true);
         check(r, "Overworld", "A", false);
         check(r, "Cube Cave", "C", true);
         check(r, "Overworld", "A", true);
         check(r, "Overworld", "D", false);
       }},
      {"names alike in their first sixteen bytes order by the rest, unsigned, the later mark winning",
       {"\tx Overworld - [Southwest] Chest \x80: i", "\t- Overworld - [Southwest] Chest 2: i",
        "\tx Overworld - [Southwest] Chest: i", "\t- Overworld - [Southwest] Chest \x80: i",
        "\tx Overworld - [Southwest] Chest 10: i"},
       [](Save& r, SpoilerMap&) {
         check(r, "Overworld", "[Southwest] Chest \x80", true);
         check(r, "Overworld", "[Southwest] Chest 2", false);
         check(r, "Overworld", "[Southwest] Chest", true);
         check(r, "Overworld", "[Southwest] Chest \x80", false);
         check(r, "Overworld", "[Southwest] Chest 10", true);
       }},
      {"areas with an apostrophe and check names with <>& and invalid utf-8",
       {"\tx Hero's Grave - Relic <&>: i", "\t- Frog's Domain - \xff\xfe name: i"},
       [](Save& r, SpoilerMap&) {
         check(r, "Hero's Grave", "Relic <&>", true);
         check(r, "Frog's Domain", "\xff\xfe name", false);
       }},
      {"unknown areas are warned about and add nothing",
       {"\tx Nowhere - Chest: i", "\tx overworld - Chest: i", "\tx Overworld  - Chest: i", "\tx \xff - Chest: i"},
       [](Save&, SpoilerMap&) {}, {"Nowhere", "overworld", "Overworld ", "\xef\xbf\xbd"}},
      {"an unknown area also skips the entrance test",
       {"\tx Nowhere - Chest: i - Cube Cave Exit -- Stick House Exit"}, [](Save&, SpoilerMap&) {}, {"Nowhere"}},
      {"not check lines",
       {"x Overworld - Chest: i", "\tx Overworld - Chest:", "\tx Overworld - Chest:i", "\to Overworld - Chest: i",
        "\tx Overworld-Chest: i", "Overworld"},
       [](Save&, SpoilerMap&) {}},
  });
}

TEST(SpoilerLog, EntranceLines) {
  runCases({
      {"pair in both directions",
       {"\t- Cube Cave Exit -- Stick House Exit"},
       [](Save& r, SpoilerMap& s) {
         r.Totals.Entrances.Total = 2;
         s = {{"Cube Cave Exit", "Stick House Exit"}, {"Stick House Exit", "Cube Cave Exit"}};
       }},
      {"several separators split at the last",
       {"\t- a -- b -- c"},
       [](Save& r, SpoilerMap& s) {
         r.Totals.Entrances.Total = 2;
         s = {{"a -- b", "c"}, {"c", "a -- b"}};
       }},
      {"duplicates count every line, later assignment wins",
       {"\t- a -- b", "\t- a -- c", "\t- a -- b"},
       [](Save& r, SpoilerMap& s) {
         r.Totals.Entrances.Total = 6;
         s = {{"a", "b"}, {"b", "a"}, {"c", "a"}};
       }},
      {"a door paired with itself", {"\t- a -- a"},
       [](Save& r, SpoilerMap& s) {
         r.Totals.Entrances.Total = 2;
         s = {{"a", "a"}};
       }},
      {"leading text is allowed, names keep their bytes",
       {"Entrances: - <x> -- \xff&"},
       [](Save& r, SpoilerMap& s) {
         r.Totals.Entrances.Total = 2;
         s = {{"<x>", "\xff&"}, {"\xff&", "<x>"}};
       }},
      {"not entrance lines", {"- a -- b", "\t-a -- b", "\t- a -- ", "\t- a - b"}, [](Save&, SpoilerMap&) {}},
      {"a line that is a check and an entrance counts as both",
       {"\tx Overworld - Chest: Sword -- Shield"},
       [](Save& r, SpoilerMap& s) {
         check(r, "Overworld", "Chest", true);
         r.Totals.Entrances.Total = 2;
         s = {{"Chest: Sword", "Shield"}, {"Shield", "Chest: Sword"}};
       }},
      {"seed and entrance on one line",
       {"Seed:  x Overworld - Chest: a -- b"},
       [](Save& r, SpoilerMap& s) {
         r.Debug.SpoilerSeed = " x Overworld - Chest: a -- b";
         r.Totals.Entrances.Total = 2;
         s = {{"Chest: a", "b"}, {"b", "Chest: a"}};
       }},
  });
}

class SpoilerLogFile : public ::testing::Test {
 protected:
  Save read(const std::string& text, SpoilerMap* spoiler = nullptr) {
    Save report = emptySave();
    const std::string path = dir_.write("Spoiler.log", text);
    SpoilerMap map = applySpoilerLog(readSpoilerLog(path), path, report);
    if (spoiler != nullptr) *spoiler = std::move(map);
    return report;
  }

  TempDir dir_;
};

TEST_F(SpoilerLogFile, EmptyLogLeavesTheEmptyReport) {
  LogCapture capture;
  SpoilerMap spoiler;
  const Save report = read("", &spoiler);
  EXPECT_TRUE(sameReport(emptySave(), report));
  EXPECT_TRUE(spoiler.empty());
  // The closing summary is a debug entry, below the logger's minimum level.
  EXPECT_TRUE(capture.entries().empty());
}

TEST_F(SpoilerLogFile, CarriageReturnLineEndingsReadLikeLineFeeds) {
  const std::vector<std::string> lines = {"Seed: 77", "Major Items", "\tx Overworld - Skipped: i", "",
                                          "\t- Overworld - Chest: i", "\t- Cube Cave Exit -- Stick House Exit"};
  std::string lf, crlf;
  for (const std::string& line : lines) {
    lf += line + "\n";
    crlf += line + "\r\n";
  }
  SpoilerMap lfSpoiler, crlfSpoiler;
  const Save lfReport = read(lf, &lfSpoiler);
  const Save crlfReport = read(crlf, &crlfSpoiler);
  EXPECT_TRUE(sameReport(lfReport, crlfReport));
  EXPECT_EQ(lfSpoiler, crlfSpoiler);
  EXPECT_EQ(crlfReport.Debug.SpoilerSeed, "77");
  EXPECT_EQ(crlfReport.Totals.Checks.Total, 1);
  EXPECT_EQ(crlfSpoiler.at("Stick House Exit"), "Cube Cave Exit");

  // A carriage return inside a line stays part of it.
  // (The map's names are views of the log's text, which the report keeps.)
  SpoilerMap inner;
  const Save innerReport = read("\t- a\r -- b\r\r\n", &inner);
  EXPECT_EQ(inner, (SpoilerMap{{"a\r", "b\r"}, {"b\r", "a\r"}}));
}

TEST_F(SpoilerLogFile, OverlongLineEndsTheReadingWithAWarning) {
  // A check line padded to exactly the longest allowed length.
  std::string longest = "\tx Overworld - Long: ";
  longest.append(LineReader::maxLineBytes - longest.size(), 'i');
  const std::string text = "\tx Overworld - First: i\n" + longest + "\n\tx Overworld - Last: i\n";
  Save report = read(text);
  EXPECT_EQ(report.Totals.Checks.Total, 3);

  const std::string tooLong = "\tx Overworld - First: i\n" + longest + "i\n\tx Overworld - Last: i\n";
  LogCapture capture;
  report = read(tooLong);
  Save expected = emptySave();
  check(expected, "Overworld", "First", true);
  EXPECT_TRUE(sameReport(expected, report));
  const std::vector<boost::json::object> entries = capture.entries();
  ASSERT_EQ(entries.size(), 1u);
  const boost::json::object& warning = entries[0];
  EXPECT_EQ(member(warning, "level"), "warn");
  EXPECT_EQ(member(warning, "msg"), "Line too long: reading stopped");
  EXPECT_EQ(member(warning, "file"), dir_.file("Spoiler.log"));
  EXPECT_EQ(warning.at("line"), 2);
}

TEST_F(SpoilerLogFile, MissingLogRaisesTheOpenError) {
  const std::string missing = dir_.file("Spoiler.log");
  try {
    readSpoilerLog(missing);
    FAIL() << "no exception";
  } catch (const platform::IoError& error) {
    EXPECT_EQ(std::string(error.what()),
              "open " + missing + ": " + test_support::systemErrors().missingFile.text());
  }
  EXPECT_THROW(readSpoilerLog(""), platform::IoError);
}

}  // namespace
}  // namespace waymarrow
