#include "readers/door_entries.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "game/locations.h"

namespace waymarrow {
namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

Entries entriesOf(const Scene& scene) {
  Entries out;
  for (const auto& [door, destination] : scene.Entrances) out.emplace_back(door, destination);
  return out;
}

const DoorInfo& door(std::string_view name) {
  const DoorInfo* found = findDoor(name);
  EXPECT_NE(found, nullptr) << name;
  return *found;
}

// Windmill has two doors, Cube Cave one: one recorded twice, one entered
// without an entry, one never entered.
DoorEntries windmillAndCubeCave() {
  DoorEntries entries;
  entries.record(door("Windmill Shop"), "Shop Portal");
  entries.record(door("Windmill Shop"), "Cube Cave Exit");
  entries.enter(door("Cube Cave Exit"));
  return entries;
}

TEST(DoorEntries, WritesEachAreaOnceWithItsCounters) {
  struct Case {
    UndiscoveredInTotal countInTotal;
    std::int64_t windmillTotal;
  };
  for (const Case& c : {Case{UndiscoveredInTotal::No, 2}, Case{UndiscoveredInTotal::Yes, 3}}) {
    Save report = emptySave();
    windmillAndCubeCave().writeInto(report, c.countInTotal);
    const Scene& windmill = report.Scenes.at("Windmill");
    EXPECT_EQ(entriesOf(windmill), (Entries{{"Windmill Exit", ""}, {"Windmill Shop", "Cube Cave Exit"}}));
    EXPECT_EQ(windmill.Totals.Entrances.Total, c.windmillTotal);
    EXPECT_EQ(windmill.Totals.Entrances.Undiscovered, 1);
    // Entered and never recorded: listed nowhere, counted nowhere.
    const Scene& cubeCave = report.Scenes.at("Cube Cave");
    EXPECT_TRUE(cubeCave.Entrances.empty());
    EXPECT_EQ(cubeCave.Totals.Entrances.Total, 0);
    EXPECT_EQ(cubeCave.Totals.Entrances.Undiscovered, 0);
    // Every other door of the tables is undiscovered.
    EXPECT_EQ(report.Totals.Entrances.Undiscovered, static_cast<std::int64_t>(doorCount()) - 2);
    EXPECT_EQ(report.Totals.Entrances.Total, 0);
  }
}

}  // namespace
}  // namespace waymarrow
