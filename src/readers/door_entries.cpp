#include "readers/door_entries.h"

namespace waymarrow {

Scene& sceneOf(Save& report, const std::string& scene, std::size_t sceneIndex) {
  if (sceneIndex < report.Scenes.size()) {
    const auto at = report.Scenes.nth(sceneIndex);
    if (at->first == scene) return at->second;
  }
  return report.Scenes[scene];
}

DoorEntries::DoorEntries() : destinations_(doorCount()), filed_(doorCount()) {}

void DoorEntries::set(const DoorInfo& door, std::string_view destination) {
  destinations_[door.number] = destination;
  filed_[door.number] = true;
}

void DoorEntries::writeInto(Save& report) const {
  // One scratch list for every area: each map is then made at its size.
  std::vector<std::pair<std::string_view, std::string_view>> entries;
  for (const AreaDoors& area : doorsByArea()) {
    entries.clear();
    for (const DoorInfo* door : area.byName) {
      if (filed_[door->number]) entries.emplace_back(door->name, destinations_[door->number]);
    }
    if (entries.empty()) continue;
    EntranceMap& map = sceneOf(report, *area.scene, area.sceneIndex).Entrances;
    if (map.empty()) {
      map = EntranceMap(boost::container::ordered_unique_range, entries.begin(), entries.end());
    } else {
      for (const auto& [door, destination] : entries) map.insert_or_assign(door, destination);
    }
  }
}

void markUndiscovered(const std::vector<bool>& entered, Save& report, DoorEntries& entries,
                      UndiscoveredInTotal countInTotal) {
  for (const AreaDoors& area : doorsByArea()) {
    Scene& scene = sceneOf(report, *area.scene, area.sceneIndex);
    for (const DoorInfo* door : area.byName) {
      if (entered[door->number]) continue;
      report.Totals.Entrances.Undiscovered += 1;
      entries.set(*door, {});
      if (countInTotal == UndiscoveredInTotal::Yes) scene.Totals.Entrances.Total += 1;
      scene.Totals.Entrances.Undiscovered += 1;
    }
  }
}

}  // namespace waymarrow
