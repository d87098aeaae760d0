#include "game/door_lookup.h"

#include <gtest/gtest.h>

#include <vector>

#include "game/locations.h"

namespace waymarrow {
namespace {

// The numbering follows allDoors exactly, and every door has its area: the
// readers rely on both.
TEST(DoorLookup, NumbersEveryDoorInTableOrderWithItsArea) {
  std::size_t expected = 0;
  for (const auto& [scene, doors] : allDoors) {
    for (const std::string& door : doors) {
      const DoorInfo* info = findDoor(door);
      ASSERT_NE(info, nullptr) << door;
      EXPECT_EQ(info->name, door);
      EXPECT_EQ(info->number, expected) << door;
      EXPECT_EQ(*info->scene, scene) << door;
      ++expected;
    }
  }
  EXPECT_EQ(doorCount(), expected);
}

// The readers write each area's Entrances straight from this list and find
// the area's scene by its position: every door once, names in byte order,
// and the position that of the scene in a new report.
TEST(DoorLookup, AreasListTheirDoorsInNameOrderAtTheirScenePosition) {
  const Save report = emptySave();
  std::size_t doors = 0;
  std::string previousArea;
  for (const AreaDoors& area : doorsByArea()) {
    EXPECT_LT(previousArea, *area.scene);
    previousArea = *area.scene;
    ASSERT_LT(area.sceneIndex, report.Scenes.size()) << *area.scene;
    EXPECT_EQ(report.Scenes.nth(area.sceneIndex)->first, *area.scene);
    const auto& expected = allDoors.at(*area.scene);
    ASSERT_EQ(area.byName.size(), expected.size()) << *area.scene;
    for (std::size_t i = 0; i < area.byName.size(); ++i) {
      EXPECT_EQ(*area.byName[i]->scene, *area.scene);
      EXPECT_EQ(area.byName[i]->sceneIndex, area.sceneIndex);
      if (i > 0) {
        EXPECT_LT(area.byName[i - 1]->name, area.byName[i]->name) << *area.scene;
      }
    }
    doors += area.byName.size();
  }
  EXPECT_EQ(doors, doorCount());
  EXPECT_EQ(doorsByArea().size(), allDoors.size());
}

TEST(DoorLookup, FindsOnlyExactNames) {
  EXPECT_NE(findDoor("Shop Portal"), nullptr);
  for (const char* name : {"shop portal", "Shop Portal ", " Shop Portal", "Shop", "", "Overworld"})
    EXPECT_EQ(findDoor(name), nullptr) << name;
}

}  // namespace
}  // namespace waymarrow
