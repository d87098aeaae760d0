#include "game/door_lookup.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "game/locations.h"
#include "game/name_index.h"

namespace waymarrow {

namespace {

struct DoorTables {
  std::vector<DoorInfo> doors;  // by number
  NameIndex<const DoorInfo*> byName{{}};
  std::vector<const DoorInfo*> areaOrder;  // each area's doors by name, areas in turn
  std::vector<AreaDoors> areas;
};

// The names are views of allDoors' own strings, which live as long as the
// program.
DoorTables buildDoorTables() {
  DoorTables tables;
  for (const auto& [scene, doors] : allDoors) {
    const std::size_t index = emptySavePosition(scene);
    for (const std::string& door : doors) tables.doors.push_back({door, tables.doors.size(), &scene, index});
  }
  std::vector<std::pair<std::string_view, const DoorInfo*>> names;
  for (const DoorInfo& door : tables.doors) names.emplace_back(door.name, &door);
  tables.byName = NameIndex<const DoorInfo*>(names);
  tables.areaOrder.reserve(tables.doors.size());
  std::size_t first = 0;
  for (const DoorInfo& door : tables.doors) {
    tables.areaOrder.push_back(&door);
    const bool areaEnds = door.number + 1 == tables.doors.size() || tables.doors[door.number + 1].scene != door.scene;
    if (!areaEnds) continue;
    const auto begin = tables.areaOrder.begin() + static_cast<std::ptrdiff_t>(first);
    std::sort(begin, tables.areaOrder.end(), [](const DoorInfo* a, const DoorInfo* b) { return a->name < b->name; });
    first = tables.areaOrder.size();
  }
  first = 0;
  for (std::size_t i = 0; i < tables.areaOrder.size(); ++i) {
    if (i + 1 < tables.areaOrder.size() && tables.areaOrder[i + 1]->scene == tables.areaOrder[i]->scene) continue;
    tables.areas.push_back({tables.areaOrder[i]->scene, tables.areaOrder[i]->sceneIndex,
                            std::span(tables.areaOrder).subspan(first, i + 1 - first)});
    first = i + 1;
  }
  return tables;
}

// Built on the first call, after every table of locations.cpp is complete
// (a namespace-scope table here could be built before them).
const DoorTables& doorTables() {
  static const DoorTables tables = buildDoorTables();
  return tables;
}

}  // namespace

std::size_t doorCount() { return doorTables().doors.size(); }

const DoorInfo* findDoor(std::string_view name) {
  const DoorInfo* const* found = doorTables().byName.find(name);
  return found == nullptr ? nullptr : *found;
}

std::span<const AreaDoors> doorsByArea() { return doorTables().areas; }

}  // namespace waymarrow
