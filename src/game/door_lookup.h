#pragma once
// The doors of the door tables numbered, with a hash lookup by name: a
// reader finds a door's area in one probe, keeps the doors a save names as
// bits instead of a set of strings, and files each area's entrances in name
// order without sorting them per request. Built on first use from
// allDoors, read-only after.
#include <cstddef>
#include <span>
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
  // The door's display scene name, and its position among the Scenes of
  // emptySave() (its entry in a report's Scenes).
  const std::string* scene;
  std::size_t sceneIndex;
};

// The door of that exact name, or nullptr when the tables have none.
const DoorInfo* findDoor(std::string_view name);

// One area of the tables and its doors in unsigned byte order of their
// names, the order of its Entrances map.
struct AreaDoors {
  const std::string* scene;
  std::size_t sceneIndex;
  std::span<const DoorInfo* const> byName;
};

// Every area of the tables, in name order.
std::span<const AreaDoors> doorsByArea();

}  // namespace waymarrow
