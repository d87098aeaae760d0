#include "readers/door_entries.h"

#include <utility>

namespace waymarrow {

DoorEntries::DoorEntries() : doors_(doorCount()) {}

void DoorEntries::writeInto(Save& report, UndiscoveredInTotal countInTotal) const {
  std::int64_t undiscovered = 0;
  for (const AreaDoors& area : doorsByArea()) {
    std::int64_t ends = 0;
    std::int64_t missed = 0;
    // Filled in name order and handed over whole: one allocation, at most
    // the area's size, and no search.
    EntranceMap::sequence_type entries;
    const std::size_t count = area.byName.size();
    for (std::size_t i = 0; i < count; ++i) {
      const DoorInfo& door = *area.byName[i];
      const Slot& slot = doors_[door.number];
      ends += slot.ends;
      // An entered door without an entry of its own is listed nowhere.
      if (slot.entered && slot.ends == 0) continue;
      missed += slot.entered ? 0 : 1;
      if (entries.empty()) entries.reserve(count - i);
      entries.emplace_back(door.name, slot.entered ? slot.destination : std::string_view());
    }
    if (entries.empty()) continue;
    Scene& scene = report.Scenes.nth(area.sceneIndex)->second;
    scene.Totals.Entrances.Total += ends + (countInTotal == UndiscoveredInTotal::Yes ? missed : 0);
    scene.Totals.Entrances.Undiscovered += missed;
    undiscovered += missed;
    scene.Entrances.adopt_sequence(boost::container::ordered_unique_range, std::move(entries));
  }
  report.Totals.Entrances.Undiscovered += undiscovered;
}

}  // namespace waymarrow
