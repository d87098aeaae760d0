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

// A report from the tables: every area's key and most of its doors the
// tables' own text, among them keys that are not (a copy of a door's name,
// part of one, another area's door, a name of a file's); destinations a mix
// of table doors, the shop portal, empty ones and text that needs escaping.
Save tableReport() {
  Save report = emptySave();
  std::size_t n = 0;
  const auto areas = doorsByArea();
  for (std::size_t a = 0; a < areas.size(); ++a) {
    const AreaDoors& area = areas[a];
    Scene& scene = report.Scenes.nth(area.sceneIndex)->second;
    scene.Totals = {{static_cast<std::int64_t>(n), -1}, {1234567, 0}};
    if (a % 3 == 0) {
      const std::string first(area.byName.front()->name);
      scene.Entrances.emplace(report.text.copyOf("! before " + first), "");
      scene.Entrances.emplace(report.text.copyOf(first), "copied");
      scene.Entrances.emplace(report.text.copyOf(first + " <2>"), "copied");
      scene.Entrances.emplace(areas[(a + 1) % areas.size()].byName.back()->name, "another area's");
      // The tables' own text, but not all of a name.
      const std::string_view last = area.byName.back()->name;
      scene.Entrances.emplace(last.substr(0, last.size() - 1), "part of a name");
    }
    for (const DoorInfo* door : area.byName) {
      const std::size_t k = n++;
      if (k % 5 == 4) continue;
      std::string_view destination;
      switch (k % 4) {
        case 0: destination = areas[k % areas.size()].byName.front()->name; break;
        case 1: destination = shopPortal; break;
        case 2: destination = ""; break;
        default: destination = report.text.copyOf("Door <" + std::to_string(k) + "> & \"x\"\xFF"); break;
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
  ASSERT_NE(json.area(0, table.Scenes.nth(0)->first), nullptr);
  EXPECT_EQ(json.area(0, copied.Scenes.nth(0)->first), nullptr);

  EXPECT_EQ(reportJson(table), reportJson(copied));
}

// Only a view of a whole name of the tables, at its own place, takes the
// table's text; anything else is escaped as it comes.
TEST(TableJson, PiecesOnlyForTheTablesOwnNames) {
  const TableJson& json = tableJson();
  const Save empty = emptySave();
  const std::string_view first = empty.Scenes.nth(0)->first;
  const std::string_view second = empty.Scenes.nth(1)->first;
  const TableJson::Area* area = json.area(0, first);
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(area->head.text, ",\"" + std::string(first) + "\":{\"Totals\":{\"Entrances\":{\"Total\":");
  EXPECT_EQ(json.area(1, first), nullptr);
  EXPECT_EQ(json.area(0, first.substr(0, first.size() - 1)), nullptr);
  EXPECT_EQ(json.area(0, std::string(first)), nullptr);
  EXPECT_EQ(json.area(empty.Scenes.size(), second), nullptr);

  // Each area's doors in the order of its Entrances map, each the door's
  // own text.
  for (const AreaDoors& doors : doorsByArea()) {
    const TableJson::Area* withDoors = json.area(doors.sceneIndex, empty.Scenes.nth(doors.sceneIndex)->first);
    ASSERT_NE(withDoors, nullptr);
    ASSERT_EQ(withDoors->doors.size(), doors.byName.size());
    for (std::size_t i = 0; i < doors.byName.size(); ++i) {
      const std::string_view name = doors.byName[i]->name;
      EXPECT_TRUE(withDoors->doors[i].isOf(name));
      EXPECT_FALSE(withDoors->doors[i].isOf(name.substr(1)));
      EXPECT_FALSE(withDoors->doors[i].isOf(std::string(name)));
      EXPECT_EQ(withDoors->doors[i].text, ",\"" + std::string(name) + "\":");
    }
  }
}

}  // namespace
}  // namespace waymarrow
