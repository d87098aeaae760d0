#include "readers/spoiler.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "support/reader_checks.h"
#include "readers/spoiler_log.h"

namespace waymarrow {
namespace {

using test_support::filedDoors;
using test_support::lastDestinations;
using test_support::linesText;
using test_support::member;
using test_support::portalLine;
using test_support::Recorded;
using test_support::reportJson;
using test_support::sameReport;
using test_support::setModificationTime;
using test_support::LogCapture;
using test_support::TempDir;

const std::string pairLog = linesText({
    "Seed: 31337",
    "\tx Cube Cave - Holy Cross Chest: Fairy",
    "\t- Overworld - [West] Chest: Sword",
    "\t- Cube Cave Exit -- Stick House Exit",
    "\t- Nowhere Door -- Windmill Shop",
});

// Entries with a destination, each counted in its scene's total; the doors
// left undiscovered count there too.
std::int64_t countedEntries(const Save& report) {
  std::int64_t counted = 0;
  for (const auto& [name, scene] : report.Scenes)
    counted += scene.Totals.Entrances.Total - scene.Totals.Entrances.Undiscovered;
  return counted;
}

struct LogLine {
  std::string level, msg, key, value;
  bool operator==(const LogLine&) const = default;
};

std::ostream& operator<<(std::ostream& out, const LogLine& line) {
  return out << line.level << ' ' << line.msg << ' ' << line.key << '=' << line.value;
}

std::vector<LogLine> logLines(LogCapture& capture, const std::string& key) {
  std::vector<LogLine> lines;
  for (const auto& entry : capture.entries()) {
    lines.push_back({member(entry, "level"), member(entry, "msg"), key, member(entry, key)});
  }
  return lines;
}

class ReaderSpoiler : public ::testing::Test {
 protected:
  ReaderSpoiler() { std::filesystem::create_directory(saves()); }

  std::string saves() const { return dir_.file("saves"); }
  std::string log(const std::string& text) const { return dir_.write("Spoiler.log", text); }
  void save(const std::string& name, const std::string& text) const { dir_.write("saves/" + name, text); }
  Save run() const { return parseWithSpoiler(saves(), dir_.file("Spoiler.log")); }

  TempDir dir_;
};

struct PortalCase {
  const char* name;
  std::vector<std::string> doors;  // one portal line each
  Recorded recorded;
  std::vector<LogLine> logged;
};

TEST_F(ReaderSpoiler, FilesEnteredDoorsWithTheirSpoilerDestination) {
  const std::string warnMissing = "Found entrance not present in spoiler log";
  const std::string warnRegion = "Found door with no associated region";
  const std::vector<PortalCase> cases = {
      {"one end of a pair", {"Cube Cave Exit"}, {{"Cube Cave Exit", "Stick House Exit"}}, {}},
      {"both ends of a pair", {"Stick House Exit", "Cube Cave Exit"},
       {{"Stick House Exit", "Cube Cave Exit"}, {"Cube Cave Exit", "Stick House Exit"}}, {}},
      {"a doubled portal line counts twice", {"Cube Cave Exit", "Cube Cave Exit"},
       {{"Cube Cave Exit", "Stick House Exit"}, {"Cube Cave Exit", "Stick House Exit"}}, {}},
      {"shop portal and shop are only noted", {"Shop Portal", "Shop"}, {}, {}},
      {"door missing from the log", {"Windmill Exit"}, {},
       {{"warn", warnMissing, "line", portalLine("Windmill Exit")}}},
      {"paired in the log but no door of the tables", {"Nowhere Door"}, {},
       {{"warn", warnRegion, "line", portalLine("Nowhere Door")}}},
      {"neither in the log nor in the tables", {" Cube Cave Exit"}, {},
       {{"warn", warnMissing, "line", portalLine(" Cube Cave Exit")}}},
  };
  for (const PortalCase& c : cases) {
    log(pairLog);
    std::vector<std::string> lines = {"seed|99", "randomizer|1"};
    for (const std::string& door : c.doors) lines.push_back(portalLine(door));
    save("slot.tunic", linesText(lines));

    LogCapture capture;
    const Save report = run();
    EXPECT_EQ(logLines(capture, "line"), c.logged) << c.name;

    EXPECT_EQ(filedDoors(report), lastDestinations(c.recorded)) << c.name;
    EXPECT_EQ(countedEntries(report), static_cast<std::int64_t>(c.recorded.size())) << c.name;
  }
}

TEST_F(ReaderSpoiler, CubeCaveAndStickHouseCounters) {
  log(pairLog);
  save("slot.tunic", linesText({portalLine("Cube Cave Exit")}));
  const Save report = run();
  const Scene& cube = report.Scenes.at("Cube Cave");
  EXPECT_EQ(cube.Entrances, (EntranceMap{{"Cube Cave Exit", "Stick House Exit"}}));
  EXPECT_EQ(cube.Totals.Entrances.Total, 1);
  EXPECT_EQ(cube.Totals.Entrances.Undiscovered, 0);
  EXPECT_EQ(cube.Checks, (CheckMap{{"Holy Cross Chest", true}}));
  const Scene& stick = report.Scenes.at("Stick House");
  EXPECT_EQ(stick.Entrances, (EntranceMap{{"Stick House Exit", ""}}));
  EXPECT_EQ(stick.Totals.Entrances.Total, 1);
  EXPECT_EQ(stick.Totals.Entrances.Undiscovered, 1);
  // The run's total is the log's: two entrance lines.
  EXPECT_EQ(report.Totals.Entrances.Total, 4);
  EXPECT_EQ(report.Totals.Entrances.Undiscovered, 214);
  EXPECT_EQ(report.Totals.Checks.Total, 2);
  EXPECT_EQ(report.Totals.Checks.Undiscovered, 1);
  EXPECT_EQ(report.Debug.SpoilerSeed, "31337");
}

TEST_F(ReaderSpoiler, ShopPortalEmptiesTheShopScene) {
  log(pairLog);
  save("slot.tunic", "");
  Save report = run();
  EXPECT_EQ(report.Scenes.at("Shop").Entrances, (EntranceMap{{"Shop Portal", ""}}));
  EXPECT_EQ(report.Scenes.at("Shop").Totals.Entrances.Total, 1);

  save("slot.tunic", linesText({portalLine("Shop Portal")}));
  report = run();
  const Scene& shop = report.Scenes.at("Shop");
  EXPECT_TRUE(shop.Entrances.empty());
  EXPECT_EQ(shop.Totals.Entrances.Total, 0);
  EXPECT_EQ(shop.Totals.Entrances.Undiscovered, 0);
  EXPECT_EQ(report.Totals.Entrances.Undiscovered, 214);
}

TEST_F(ReaderSpoiler, NameIsTheNewestSaveAndItsKeyLinesApply) {
  log(pairLog);
  save("a.tunic", linesText({"seed|old", portalLine("Stick House Exit")}));
  setModificationTime(dir_.file("saves/a.tunic"), 1'000);
  save("b.tunic",
       "archipelago|1\r\nrandomizer ER fixed shop|1\r\nlast spawn scene name|CubeRoom\r\n"
       "randomizer entered portal Windmill Exit|1\r\n" + portalLine("Cube Cave Exit"));
  setModificationTime(dir_.file("saves/b.tunic"), 2'000);

  LogCapture capture;
  const Save report = run();
  // The whole line, without its carriage return.
  EXPECT_EQ(logLines(capture, "line"),
            (std::vector<LogLine>{{"warn", "Found entrance not present in spoiler log", "line",
                                   portalLine("Windmill Exit")}}));
  // The newest save's key lines only; the log's seed beside them.
  const std::string debug =
      R"({"Debug":{"Name":"b.tunic","Seed":"","SpoilerSeed":"31337","Archipelago":true,"Randomized":true,)"
      R"("HexQuest":false,"EntranceRando":false,"FixedShops":true},)";
  EXPECT_EQ(reportJson(report).substr(0, debug.size()), debug);
  EXPECT_EQ(report.Scene, "Cube Cave");
  EXPECT_EQ(filedDoors(report), (std::map<std::string, std::string>{{"Cube Cave Exit", "Stick House Exit"}}));
  // The older save's portal leaves its door undiscovered; a door the log
  // lacks is gone through all the same.
  EXPECT_EQ(report.Scenes.at("Stick House").Entrances, (EntranceMap{{"Stick House Exit", ""}}));
  EXPECT_EQ(report.Scenes.at("Windmill").Entrances, (EntranceMap{{"Windmill Shop", ""}}));
}

TEST_F(ReaderSpoiler, UnknownSceneLogsTheRawName) {
  log(pairLog);
  save("slot.tunic", linesText({"last spawn scene name|Overworld Redux", "last spawn scene name|Nowhere Room"}));
  LogCapture capture;
  const Save report = run();
  EXPECT_EQ(report.Scene, "");
  EXPECT_EQ(logLines(capture, "scene"),
            (std::vector<LogLine>{{"error", "Failed to translate current scene", "scene", "Nowhere Room"}}));
}

TEST_F(ReaderSpoiler, FolderWithoutSaveListsEveryDoorUndiscovered) {
  log(pairLog);
  LogCapture capture;
  const Save report = run();
  EXPECT_TRUE(logLines(capture, "line").empty());
  EXPECT_EQ(report.Debug.Name, "");
  EXPECT_EQ(report.Totals.Entrances.Undiscovered, 215);
  EXPECT_EQ(report.Scenes.at("Overworld").Totals.Entrances.Total, 39);
  EXPECT_EQ(report.Scenes.at("Overworld").Totals.Entrances.Undiscovered, 39);
  // The same as from a save without lines, but for the save's name.
  save("empty.tunic", "");
  Save fromEmptySave = run();
  EXPECT_EQ(fromEmptySave.Debug.Name, "empty.tunic");
  fromEmptySave.Debug.Name.clear();
  EXPECT_TRUE(sameReport(fromEmptySave, report));
}

TEST_F(ReaderSpoiler, FailuresRaise) {
  // The log is read first: with neither log nor folder, the log's error.
  const std::string missingLog = dir_.file("Spoiler.log");
  try {
    parseWithSpoiler(dir_.file("no-saves"), missingLog);
    FAIL() << "no exception";
  } catch (const platform::IoError& error) {
    EXPECT_EQ(std::string(error.what()),
              "open " + missingLog + ": " + test_support::systemErrors().missingFile.text());
  }
  log(pairLog);
  EXPECT_THROW(parseWithSpoiler(dir_.file("no-saves"), missingLog), platform::IoError);
  EXPECT_THROW(parseWithSpoiler("", missingLog), platform::IoError);
  // A save that cannot be opened: a dangling link (Windows lets a test make
  // none; the save pass's own tests cover the rest there).
  if (!test_support::canMakeSymlinks) return;
  ASSERT_EQ(test_support::makeSymlink("nowhere", dir_.file("saves/dangling.tunic")), "");
  try {
    run();
    FAIL() << "no exception";
  } catch (const platform::IoError& error) {
    EXPECT_EQ(std::string(error.what()), "open " + saves() + "/dangling.tunic: " +
                                             test_support::systemErrors().missingFile.text());
  }
}

}  // namespace
}  // namespace waymarrow
