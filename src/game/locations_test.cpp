/*
 * Checks the fixed tables against expected counts and sample rows, and against each other: areas
 * against display names, and each door against findDoor, which must lead back to the area that
 * lists it. The last tests cover the empty report, its JSON text included. displayNames serves
 * several tests as the list of valid areas. Adding a scene or a door means changing the expected
 * totals here as well.
 */
#include "game/locations.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <set>
#include <string>

#include "game/door_lookup.h"
#include "report/json.h"

namespace waymarrow {
namespace {

std::set<std::string> displayNames() {
  std::set<std::string> names;
  for (const auto& [raw, display] : sceneNames) names.insert(display);
  return names;
}

TEST(SceneNames, IsOneToOne) {
  EXPECT_EQ(sceneNames.size(), 66u);
  // A set drops repeats, so 66 names here beside 66 rows in the map means that no two raw names
  // share a display name.
  EXPECT_EQ(displayNames().size(), 66u);
  int identities = 0;
  for (const auto& [raw, display] : sceneNames) {
    if (raw == display) {
      ++identities;
    } else {
      // Translating never leads on to another row.
      EXPECT_EQ(sceneNames.count(display), 0u) << display;
    }
    EXPECT_EQ(display.find('-'), std::string::npos) << display;
  }
  // The other 50 rows change the name, and none of their results is itself a raw name, so a name
  // already translated, such as "Overworld", misses on a second pass.
  EXPECT_EQ(identities, 16);
}

TEST(SceneNames, TranslateHits) {
  const std::map<std::string, std::string> hits = {
      {"Overworld Redux", "Overworld"},
      {"Shop", "Shop"},
      {"frog cave main", "Frog's Domain"},
      {"archipelagos_house", "West Garden House"},
      {"ziggurat2020_0", "Rooted Ziggurat Entrance"},
      {"g_elements", "Glyph Tower"},
      {"RelicVoid", "Hero's Grave"},
      {"Posterity", "Posterity"},
  };
  for (const auto& [raw, display] : hits) {
    const SceneTranslation result = TranslateScene(raw);
    EXPECT_TRUE(result.ok()) << raw;
    EXPECT_EQ(result.name, display) << raw;
    EXPECT_EQ(result.error, "") << raw;
  }
  // The copy-free lookup finds every raw name of the table in place.
  for (const auto& [raw, display] : sceneNames) EXPECT_EQ(findSceneName(raw), &display) << raw;
}

TEST(SceneNames, TranslateMisses) {
  // A display name in place of a raw one, wrong case, a stray space and an empty name: lookups
  // neither trim nor fold case. The loop variable is a std::string so that the expected message
  // can be joined with +.
  for (const std::string raw :
       {"Overworld", "Frog Cave Main", "Shop ", " Shop", "shop", "", "Frog's Domain"}) {
    const SceneTranslation result = TranslateScene(raw);
    EXPECT_FALSE(result.ok()) << raw;
    EXPECT_EQ(result.name, "") << raw;
    EXPECT_EQ(result.error, "unrecognized scene: " + raw);
    EXPECT_EQ(findSceneName(raw), nullptr) << raw;
  }
  EXPECT_EQ(TranslateScene("").error, "unrecognized scene: ");
  EXPECT_EQ(TranslateScene("a\"b\n").error, "unrecognized scene: a\"b\n");
}

TEST(DoorTables, AreasAndCounts) {
  EXPECT_EQ(allDoors.size(), 63u);
  // Within this test the local name hides the function doorCount(), which a later test calls.
  std::size_t doorCount = 0;
  for (const auto& [area, doors] : allDoors) doorCount += doors.size();
  EXPECT_EQ(doorCount, 215u);

  const std::map<std::string, std::size_t> expectedCounts = {
      {"Overworld", 39},         {"Far Shore", 10}, {"East Forest", 9},
      {"Fortress Courtyard", 8}, {"Shop", 1},       {"Hero's Grave", 6},
  };
  for (const auto& [area, count] : expectedCounts) {
    ASSERT_EQ(allDoors.count(area), 1u) << area;
    EXPECT_EQ(allDoors.at(area).size(), count) << area;
  }
  EXPECT_EQ(allDoors.at("Shop"), std::vector<std::string>{"Shop Portal"});
}

TEST(DoorTables, AreasAreTheDisplayNamesButThreeDoorless) {
  // Starts with all 66 display names and strikes out each area that has doors. erase returns 0 for
  // an area that is no display name, and 66 - 63 = 3 names are left at the end, those without
  // doors.
  std::set<std::string> doorless = displayNames();
  for (const auto& [area, doors] : allDoors) {
    EXPECT_EQ(doorless.erase(area), 1u) << area << " is not a display scene name";
    EXPECT_FALSE(doors.empty()) << area;
  }
  EXPECT_EQ(doorless, (std::set<std::string>{"Resurrection", "Coins in the Well", "Posterity"}));
}

TEST(DoorTables, EveryDoorOnceAndRegionsAreTheInverse) {
  std::map<std::string, int> seen;
  for (const auto& [area, doors] : allDoors) {
    for (const std::string& door : doors) {
      ++seen[door];
      EXPECT_EQ(door.find_first_of("|,"), std::string::npos) << door;
      const DoorInfo* info = findDoor(door);
      ASSERT_NE(info, nullptr) << door;
      EXPECT_EQ(*info->scene, area) << door;
    }
  }
  for (const auto& [door, count] : seen) EXPECT_EQ(count, 1) << door;
  // seen has one key per distinct door name, so this holds doorCount() against names rather than
  // table rows.
  EXPECT_EQ(doorCount(), seen.size());
  EXPECT_EQ(doorCount(), 215u);
}

TEST(DoorTables, Lookups) {
  const std::map<std::string, std::string> regions = {
      {"Shop Portal", "Shop"},
      {"Dusty Exit", "Fortress Leaf Piles"},
      {"Heir Arena Exit", "The Heir"},
      {"Frog Stairs to Frog's Domain's Entrance", "Frog Stairway"},
      {"East Forest Hero's Grave", "Forest Grave Path"},
      {"Well Boss to Well", "Dark Tomb Checkpoint"},
      {"Beneath the Earth to Fortress Courtyard", "Beneath the Fortress"},
      {"Cube Cave Exit", "Cube Cave"},
      {"Hero's Grave to Swamp", "Hero's Grave"},
  };
  for (const auto& [door, area] : regions) {
    const DoorInfo* found = findDoor(door);
    ASSERT_NE(found, nullptr) << door;
    EXPECT_EQ(*found->scene, area) << door;
  }
  // Area names are not doors, and lookups are exact.
  for (const std::string& name : displayNames()) EXPECT_EQ(findDoor(name), nullptr) << name;
  EXPECT_EQ(findDoor("shop portal"), nullptr);
  EXPECT_EQ(findDoor("Shop Portal "), nullptr);
}

TEST(EmptySave, OneZeroedEntryPerArea) {
  const Save report = emptySave();
  EXPECT_EQ(report.Scenes.size(), 66u);
  for (const std::string& name : displayNames()) {
    const auto found = report.Scenes.find(name);
    ASSERT_NE(found, report.Scenes.end()) << name;
    const Scene& scene = found->second;
    EXPECT_EQ(scene.Totals.Entrances.Total + scene.Totals.Entrances.Undiscovered +
                  scene.Totals.Checks.Total + scene.Totals.Checks.Undiscovered,
              0)
        << name;
    EXPECT_TRUE(scene.Checks.empty()) << name;
    EXPECT_TRUE(scene.Entrances.empty()) << name;
  }
  EXPECT_EQ(report.Scene, "");
}

TEST(EmptySave, EachCallIsANewReport) {
  Save first = emptySave();
  // Changes a map entry, a counter and a string in the first report. The second must show none of
  // them, which would fail if emptySave handed out shared state.
  first.Scenes["Shop"].Entrances["Shop Portal"] = "x";
  first.Scenes["Shop"].Totals.Entrances.Total = 1;
  first.Debug.Seed = "1";
  const Save second = emptySave();
  EXPECT_TRUE(second.Scenes.at("Shop").Entrances.empty());
  EXPECT_EQ(second.Scenes.at("Shop").Totals.Entrances.Total, 0);
  EXPECT_EQ(second.Debug.Seed, "");
}

TEST(EmptySave, JsonText) {
  std::string json;
  appendReportJson(json, emptySave());
  const std::string prefix =
      R"({"Debug":{"Name":"","Seed":"","SpoilerSeed":"","Archipelago":false,"Randomized":false,"HexQuest":false,"EntranceRando":false,"FixedShops":false},"Totals":{"Entrances":{"Total":0,"Undiscovered":0},"Checks":{"Total":0,"Undiscovered":0}},"Scene":"","Scenes":{"Beneath the Fortress":{"Totals":{"Entrances":{"Total":0,"Undiscovered":0},"Checks":{"Total":0,"Undiscovered":0}},"Checks":{},"Entrances":{}},)";
  const std::string suffix =
      R"(,"Windmill":{"Totals":{"Entrances":{"Total":0,"Undiscovered":0},"Checks":{"Total":0,"Undiscovered":0}},"Checks":{},"Entrances":{}}}})";
  // Guards the substr calls below: with a text shorter than the suffix, the unsigned subtraction
  // would wrap and substr would throw. It also keeps prefix and suffix from overlapping.
  ASSERT_GT(json.size(), prefix.size() + suffix.size());
  EXPECT_EQ(json.substr(0, prefix.size()), prefix);
  EXPECT_EQ(json.substr(json.size() - suffix.size()), suffix);
  // Presence is checked first because find gives npos, the largest value, for a missing text, so a
  // missing second key would pass an order check.
  for (const char* ordered : {R"("Frog Stairway":{)", R"("Frog's Domain":{)", R"("Quarry":{)",
                              R"("Quarry Entryway":{)"}) {
    EXPECT_NE(json.find(ordered), std::string::npos) << ordered;
  }
  // Keys come in byte order: a space (0x20) sorts before an apostrophe (0x27), and a name before a
  // longer one that starts with it. The closing quote in the search text keeps "Quarry" from
  // matching "Quarry Entryway".
  EXPECT_LT(json.find(R"("Frog Stairway":)"), json.find(R"("Frog's Domain":)"));
  EXPECT_LT(json.find(R"("Quarry":)"), json.find(R"("Quarry Entryway":)"));
  EXPECT_LT(json.find(R"("The Heir":)"), json.find(R"("Top of the Mountain":)"));
}

}  // namespace
}  // namespace waymarrow
