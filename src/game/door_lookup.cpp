#include "game/door_lookup.h"

#include <unordered_map>

#include "game/locations.h"

namespace waymarrow {

namespace {

using DoorTable = std::unordered_map<std::string_view, DoorInfo>;

// The keys are views of allDoors' own strings, which live as long as the
// program.
DoorTable buildDoorTable() {
  DoorTable table;
  std::size_t number = 0;
  for (const auto& [scene, doors] : allDoors) {
    for (const std::string& door : doors) table.emplace(door, DoorInfo{door, number++, &scene});
  }
  return table;
}

// Built on the first call, after every table of locations.cpp is complete
// (a namespace-scope table here could be built before them).
const DoorTable& doorTable() {
  static const DoorTable table = buildDoorTable();
  return table;
}

}  // namespace

std::size_t doorCount() { return doorTable().size(); }

const DoorInfo* findDoor(std::string_view name) {
  const DoorTable& table = doorTable();
  const auto found = table.find(name);
  return found == table.end() ? nullptr : &found->second;
}

}  // namespace waymarrow
