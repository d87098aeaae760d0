#pragma once
// The doors of the door tables numbered, with a hash lookup by name: a
// reader finds a door's area in one probe instead of a walk down the
// doorRegions tree, and keeps the doors a save names as bits instead of a
// set of strings. Built on first use from allDoors, read-only after.
#include <cstddef>
#include <string>
#include <string_view>

namespace waymarrow {

// The number of doors in the tables (215).
std::size_t doorCount();

struct DoorInfo {
  // The door's name as the tables spell it.
  std::string_view name;
  // 0 to doorCount() - 1, in the order in which allDoors lists the doors:
  // areas in name order, each area's doors in table order.
  std::size_t number;
  // The door's display scene name, as doorRegions gives it.
  const std::string* scene;
};

// The door of that exact name, or nullptr when the tables have none.
const DoorInfo* findDoor(std::string_view name);

}  // namespace waymarrow
