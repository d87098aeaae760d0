#include "report/table_json.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "game/door_lookup.h"
#include "game/locations.h"
#include "report/json.h"
#include "support/reader_checks.h"

namespace waymarrow {
namespace {

using test_support::reportJson;

// A report from the tables: every area's key and every door the tables'
// own text, destinations a mix of table doors, the shop portal, empty ones
// and text of a file's that needs escaping.
Save tableReport() {
  Save report = emptySave();
  std::size_t n = 0;
  const auto areas = doorsByArea();
  for (const AreaDoors& area : areas) {
    Scene& scene = report.Scenes.nth(area.sceneIndex)->second;
    scene.Totals = {{static_cast<std::int64_t>(n), -1}, {1234567, 0}};
    for (const DoorInfo* door : area.byName) {
      std::string_view destination;
      switch (n++ % 4) {
        case 0: destination = areas[n % areas.size()].byName.front()->name; break;
        case 1: destination = shopPortal; break;
        case 2: destination = ""; break;
        default: destination = report.text.copyOf("Door <" + std::to_string(n) + "> & \"x\"\xFF"); break;
      }
      scene.Entrances.emplace(door->name, destination);
    }
  }
  report.Scenes.nth(0)->second.Checks = {{"a check", true}, {"b\tcheck", false}};
  return report;
}

// The same report with every key and value copied, so that none of them is
// the tables' own text and the writer escapes each one.
Save copiedReport(const Save& from) {
  Save report;
  report.Debug = from.Debug;
  report.Totals = from.Totals;
  report.Scene = from.Scene;
  for (const auto& [name, scene] : from.Scenes) {
    Scene& copy = report.Scenes[report.text.copyOf(name)];
    copy.Totals = scene.Totals;
    for (const auto& [check, found] : scene.Checks) copy.Checks[report.text.copyOf(check)] = found;
    for (const auto& [door, destination] : scene.Entrances)
      copy.Entrances[report.text.copyOf(door)] = report.text.copyOf(destination);
  }
  return report;
}

TEST(TableJson, TableTextWritesWhatEscapingWrites) {
  const Save table = tableReport();
  const Save copied = copiedReport(table);
  // The first report does take the table's text, the second never.
  const TableJson& json = tableJson();
  const DoorInfo& door = *doorsByArea().front().byName.front();
  EXPECT_FALSE(json.areaHead(0, table.Scenes.nth(0)->first).empty());
  EXPECT_FALSE(json.doorMember(door.name).empty());
  EXPECT_TRUE(json.areaHead(0, copied.Scenes.nth(0)->first).empty());
  EXPECT_TRUE(json.doorMember(copied.Scenes.nth(door.sceneIndex)->second.Entrances.begin()->first).empty());

  EXPECT_EQ(reportJson(table), reportJson(copied));
}

// Only a view of a whole name of the tables, at its own place, takes the
// table's text; anything else is escaped as it comes.
TEST(TableJson, PiecesOnlyForTheTablesOwnNames) {
  const TableJson& json = tableJson();
  const Save empty = emptySave();
  const std::string_view first = empty.Scenes.nth(0)->first;
  const std::string_view second = empty.Scenes.nth(1)->first;
  EXPECT_EQ(json.areaHead(0, first), ",\"" + std::string(first) + "\":{\"Totals\":{\"Entrances\":{\"Total\":");
  EXPECT_TRUE(json.areaHead(1, first).empty());
  EXPECT_TRUE(json.areaHead(0, first.substr(0, first.size() - 1)).empty());
  EXPECT_TRUE(json.areaHead(empty.Scenes.size(), second).empty());

  const std::string_view door = doorsByArea().back().byName.back()->name;
  EXPECT_EQ(json.doorMember(door), ",\"" + std::string(door) + "\":");
  EXPECT_EQ(json.doorMember(shopPortal), ",\"Shop Portal\":");
  EXPECT_TRUE(json.doorMember(door.substr(0, door.size() - 1)).empty());
  EXPECT_TRUE(json.doorMember(door.substr(1)).empty());
  EXPECT_TRUE(json.doorMember(std::string(door)).empty());
  EXPECT_TRUE(json.doorMember({}).empty());
}

}  // namespace
}  // namespace waymarrow
