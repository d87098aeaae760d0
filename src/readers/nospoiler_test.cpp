/*
 * Runs parseWithoutSpoiler on small saves written to a temporary folder and checks the report it
 * returns and the log entries it leaves. The fixture's run turns a list of lines into the save
 * file. A LogCapture has to exist before run is called, since the warnings are logged while the
 * report is built. One table drives the pairing rules with short door lists; the other tests look
 * at the shop scene, a save without portal lines, an unknown scene name, and folders that hold no
 * save or cannot be listed.
 */
#include "readers/nospoiler.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "support/reader_checks.h"

namespace waymarrow {
namespace {

using test_support::filedDoors;
using test_support::lastDestinations;
using test_support::member;
using test_support::portalLine;
using test_support::Recorded;
using test_support::sameReport;
using test_support::LogCapture;
using test_support::TempDir;

// Has to equal the shopPortal name that pairDoors compares with; otherwise the window cases would
// be paired like plain doors.
const std::string shop = "Shop Portal";
// Doors of different one- or two-door scenes, so each pair lands in two scenes.
const std::string A = "Cube Cave Exit";       // Cube Cave
const std::string B = "Stick House Exit";     // Stick House
const std::string C = "Hourglass Cave Exit";  // Hourglass Cave
const std::string D = "Maze Cave Exit";       // Maze Cave
const std::string E = "Ruined Shop Exit";     // Ruined Shop
const std::string F = "Changing Room Exit";   // Changing Room
const std::string G = "Special Shop Exit";    // Special Shop
const std::string H = "Glyph Tower Exit";     // Glyph Tower
const std::string W1 = "Windmill Exit";       // Windmill
const std::string W2 = "Windmill Shop";       // Windmill
const std::string nowhere = "Nowhere Door";   // no scene

// Entries with a destination, each counted in its scene's total.
std::int64_t countedEntries(const Save& report) {
  // Sums the scenes' own counters, not the run total, so the two counts can be checked against
  // each other.
  std::int64_t counted = 0;
  for (const auto& [name, scene] : report.Scenes) counted += scene.Totals.Entrances.Total;
  return counted;
}

// The door names of the missing-region warnings, in the order logged. Entries with another message
// are passed over, so a case fails only on warnings of this kind.
std::vector<std::string> regionWarnings(LogCapture& capture) {
  std::vector<std::string> doors;
  for (const auto& entry : capture.entries()) {
    if (member(entry, "msg") == "Found door with no associated region") {
      EXPECT_EQ(member(entry, "level"), "warn");
      doors.push_back(member(entry, "door"));
    }
  }
  return doors;
}

class ReaderNoSpoiler : public ::testing::Test {
 protected:
  // An empty list writes an empty file, which is still a save with a name. Each call uses the same
  // file name, so a test calling run twice expects the second report to come from the second list
  // alone.
  Save run(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    dir_.write("game.tunic", text);
    return parseWithoutSpoiler(dir_.path().string());
  }

  // GoogleTest builds a new fixture for each test, so no save carries over from one test to the
  // next.
  TempDir dir_;
};

struct PairingCase {
  const char* name;
  bool fixedShops;
  std::vector<std::string> doors;
  // Each entry as the pairing makes it, overwritten ones included: its size is the expected count,
  // its last destination per door the expected content.
  Recorded recorded;
  std::int64_t runTotal;
  // Expected warnings in the order the pairing meets the names, not the order of the lookups.
  std::vector<std::string> warnings;
};

TEST_F(ReaderNoSpoiler, PairsDoorNamesInSaveOrder) {
  // A pair is made only while i + lookahead < n, with a lookahead of 6, or 2 with fixed shops.
  // Seven names give 0 + 6 < 7 and one pair; at i = 2 eight names still fail 8 < 8. A shop window
  // moves i on by lookahead + 2: in A, shop, B, C, D, E, F with fixed shops, i goes from 0 to 4,
  // so B and C are passed by and D pairs with E.
  const std::vector<PairingCase> cases = {
      {"six names without fixed shops: nothing paired", false, {A, B, C, D, E, F}, {}, 0, {}},
      {"seven names: only the first pair", false, {A, B, C, D, E, F, G}, {{A, B}, {B, A}}, 2, {}},
      {"eight names: still only the first pair", false, {A, B, C, D, E, F, G, H}, {{A, B}, {B, A}}, 2, {}},
      {"fixed shops, four names", true, {A, B, C, D}, {{A, B}, {B, A}}, 2, {}},
      {"fixed shops, five names", true, {A, B, C, D, E}, {{A, B}, {B, A}, {C, D}, {D, C}}, 4, {}},
      {"fixed shops, two names: nothing paired", true, {A, B}, {}, 0, {}},
      {"swapped lines pair differently", true, {A, C, B, D, E}, {{A, C}, {C, A}, {B, D}, {D, B}}, 4, {}},
      {"fixed shops: shop window, passed-by names, then a pair",
       true, {A, shop, B, C, D, E, F}, {{A, shop}, {D, E}, {E, D}}, 3, {}},
      {"shop window of six names", false, {shop, A, B, C, D, E, F, G, H},
       {{A, shop}, {B, shop}, {C, shop}, {D, shop}, {E, shop}}, 5, {}},
      {"shop portal second in the pair", false, {A, shop, B, C, D, E, F},
       {{A, shop}, {B, shop}, {C, shop}, {D, shop}, {E, shop}}, 5, {}},
      {"pair within one scene", true, {W1, W2, A}, {{W1, W2}, {W2, W1}}, 2, {}},
      {"first name without a scene", true, {nowhere, A, B}, {}, 0, {nowhere}},
      {"second name without a scene", true, {A, nowhere, B, C, D}, {{B, C}, {C, B}}, 2, {nowhere}},
      {"two names without a scene in one pair: only the first is looked up", true,
       {nowhere, "Nowhere Window", A, B, C}, {{A, B}, {B, A}}, 2, {nowhere}},
      {"shop window name without a scene", true, {shop, nowhere, A}, {}, 0, {nowhere}},
      {"a door named twice is overwritten and counted twice", true, {A, B, A, C, D},
       {{A, B}, {B, A}, {A, C}, {C, A}}, 4, {}},
  };
  for (const PairingCase& c : cases) {
    std::vector<std::string> lines = {"randomizer|1", "randomizer entrance rando enabled|1"};
    // Switches the lookahead from 6 to 2, which lets a case show a pair with as few as three
    // names.
    if (c.fixedShops) lines.push_back("randomizer ER fixed shop|1");
    for (const std::string& door : c.doors) lines.push_back(portalLine(door));

    // Created anew for each case and ahead of run, so the warnings compared belong to this case
    // alone.
    LogCapture capture;
    const Save report = run(lines);
    EXPECT_EQ(regionWarnings(capture), c.warnings) << c.name;

    EXPECT_EQ(report.Debug.FixedShops, c.fixedShops) << c.name;
    EXPECT_EQ(filedDoors(report), lastDestinations(c.recorded)) << c.name;
    // pairDoors adds to the run total itself, while the scene totals come through the door
    // entries. Both count an overwritten entry again: A, B, A, C, D gives 4 in each, though only
    // A, B and C end up with a destination.
    EXPECT_EQ(countedEntries(report), static_cast<std::int64_t>(c.recorded.size())) << c.name;
    EXPECT_EQ(report.Totals.Entrances.Total, c.runTotal) << c.name;
  }
}

// The names are collected first and paired after the whole save is applied, so the position of the
// setting does not matter. Four names tell the difference: a lookahead of 6 would pair nothing, a
// lookahead of 2 pairs A with B and stops at i = 2, as 4 < 4 fails.
TEST_F(ReaderNoSpoiler, FixedShopLineAfterThePortalsStillCounts) {
  const Save report = run({portalLine(A), portalLine(B), portalLine(C), portalLine(D),
                           "randomizer ER fixed shop|1"});
  EXPECT_TRUE(report.Debug.FixedShops);
  EXPECT_EQ(filedDoors(report), (std::map<std::string, std::string>{{A, B}, {B, A}}));
  EXPECT_EQ(report.Totals.Entrances.Total, 2);
}

TEST_F(ReaderNoSpoiler, ShopScene) {
  // Unnamed, the shop portal is undiscovered like any door; named, it is
  // neither recorded nor undiscovered.
  Save report = run({});
  EXPECT_EQ(report.Scenes.at("Shop").Entrances, (EntranceMap{{shop, ""}}));
  EXPECT_EQ(report.Scenes.at("Shop").Totals.Entrances.Undiscovered, 1);

  // The window covers A and the shop portal: A is recorded, the portal's own place is skipped, and
  // i jumps to 4, past the three names. Hence a run total of 1, with B entered but unpaired.
  report = run({"randomizer ER fixed shop|1", portalLine(A), portalLine(shop), portalLine(B)});
  const Scene& scene = report.Scenes.at("Shop");
  EXPECT_TRUE(scene.Entrances.empty());
  EXPECT_EQ(scene.Totals.Entrances.Total, 0);
  EXPECT_EQ(scene.Totals.Entrances.Undiscovered, 0);
  EXPECT_EQ(report.Scenes.at("Cube Cave").Entrances, (EntranceMap{{A, shop}}));
  EXPECT_EQ(report.Totals.Entrances.Total, 1);
}

TEST_F(ReaderNoSpoiler, SaveWithoutPortalsListsEveryDoorAsUndiscovered) {
  // The save holds the game's scene name, the report the translated one, so Sword Cave is expected
  // as Stick House.
  const Save report = run({"seed|77", "last spawn scene name|Sword Cave"});
  EXPECT_EQ(report.Debug.Name, "game.tunic");
  EXPECT_EQ(report.Debug.Seed, "77");
  EXPECT_EQ(report.Scene, "Stick House");
  // This count and the door counts below follow the scene and door tables; a door added there
  // changes the 215 and its own scene's number.
  EXPECT_EQ(report.Scenes.size(), 66u);
  // Undiscovered doors stay out of the total, because pairDoors writes its entries with
  // UndiscoveredInTotal::No.
  EXPECT_EQ(report.Totals.Entrances.Total, 0);
  EXPECT_EQ(report.Totals.Entrances.Undiscovered, 215);
  EXPECT_EQ(report.Totals.Checks.Total, 0);
  const Scene& overworld = report.Scenes.at("Overworld");
  EXPECT_EQ(overworld.Entrances.size(), 39u);
  EXPECT_EQ(overworld.Totals.Entrances.Undiscovered, 39);
  EXPECT_EQ(overworld.Totals.Entrances.Total, 0);
  EXPECT_EQ(report.Scenes.at("Far Shore").Totals.Entrances.Undiscovered, 10);
  for (const auto& [door, destination] : overworld.Entrances) EXPECT_EQ(destination, "") << door;
  // Scenes without doors must still be in the report; at() throws if one is absent.
  for (const char* doorless : {"Posterity", "Resurrection", "Coins in the Well"}) {
    const Scene& scene = report.Scenes.at(doorless);
    EXPECT_TRUE(scene.Entrances.empty()) << doorless;
    EXPECT_EQ(scene.Totals.Entrances.Undiscovered, 0) << doorless;
  }
  for (const auto& [name, scene] : report.Scenes) EXPECT_TRUE(scene.Checks.empty()) << name;
}

TEST_F(ReaderNoSpoiler, UnknownSceneLogsTheTranslationError) {
  LogCapture capture;
  // The later line decides even when its name is unknown: the scene ends up empty instead of
  // keeping the first line's, and only one error is logged.
  const Save report = run({"last spawn scene name|Overworld Redux", "last spawn scene name|Nowhere"});
  EXPECT_EQ(report.Scene, "");
  const auto entries = capture.entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(member(entries[0], "level"), "error");
  EXPECT_EQ(member(entries[0], "msg"), "Failed to look up current scene");
  EXPECT_EQ(member(entries[0], "error"), "unrecognized scene: Nowhere");
}

TEST_F(ReaderNoSpoiler, FolderWithoutSaveGivesAllDoorsUndiscovered) {
  // The same as from a save without lines, but for the save's name.
  const Save report = parseWithoutSpoiler(dir_.path().string());
  // Has to come after the read above, since run puts a save into the folder that must be empty
  // there.
  Save fromEmptySave = run({});
  EXPECT_EQ(fromEmptySave.Debug.Name, "game.tunic");
  // The name is the one expected difference, so it is cleared before the reports are compared
  // whole.
  fromEmptySave.Debug.Name.clear();
  EXPECT_TRUE(sameReport(fromEmptySave, report));
}

// A folder that cannot be listed raises, unlike an empty one, which yields a report. No fixture is
// used, as nothing is written.
TEST(ReaderNoSpoilerFailures, UnlistableFolderRaises) {
  EXPECT_THROW(parseWithoutSpoiler("/nonexistent/waymarrow/saves"), platform::IoError);
  EXPECT_THROW(parseWithoutSpoiler(""), platform::IoError);
}

}  // namespace
}  // namespace waymarrow
