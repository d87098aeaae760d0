#include "game/door_lookup.h"

#include <gtest/gtest.h>

#include <vector>

#include "game/locations.h"

namespace waymarrow {
namespace {

// The numbering follows allDoors exactly, and every door has its area from
// doorRegions: the readers rely on both.
TEST(DoorLookup, NumbersEveryDoorInTableOrderWithItsArea) {
  std::size_t expected = 0;
  for (const auto& [scene, doors] : allDoors) {
    for (const std::string& door : doors) {
      const DoorInfo* info = findDoor(door);
      ASSERT_NE(info, nullptr) << door;
      EXPECT_EQ(info->name, door);
      EXPECT_EQ(info->number, expected) << door;
      EXPECT_EQ(*info->scene, doorRegions.at(door)) << door;
      ++expected;
    }
  }
  EXPECT_EQ(doorCount(), expected);
  EXPECT_EQ(doorCount(), doorRegions.size());
}

TEST(DoorLookup, FindsOnlyExactNames) {
  EXPECT_NE(findDoor("Shop Portal"), nullptr);
  for (const char* name : {"shop portal", "Shop Portal ", " Shop Portal", "Shop", "", "Overworld"})
    EXPECT_EQ(findDoor(name), nullptr) << name;
}

}  // namespace
}  // namespace waymarrow
