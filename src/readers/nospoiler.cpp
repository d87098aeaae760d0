#include "readers/nospoiler.h"

#include <vector>

#include "game/door_lookup.h"
#include "game/locations.h"
#include "log/logger.h"
#include "readers/save_file.h"
#include "readers/door_entries.h"

namespace waymarrow {

namespace {

constexpr std::string_view shopPortal = "Shop Portal";

// Shop windows span two names with fixed shops, six otherwise.
constexpr std::size_t fixedShopLookahead = 2;
constexpr std::size_t shopLookahead = 6;

void record(Save& report, DoorEntries& entries, const DoorInfo& door, std::string_view destination) {
  sceneOf(report, *door.scene, door.sceneIndex).Totals.Entrances.Total += 1;
  entries.set(door, destination);
}

// The door's entry in the tables, as looked up; a name they lack is logged.
const DoorInfo* knownDoor(std::string_view name, const DoorInfo* door) {
  if (door == nullptr) logger.warn("Found door with no associated region", {strField("door", name)});
  return door;
}

}  // namespace

void pairDoors(std::span<const std::string_view> entrances, Save& report) {
  const std::size_t n = entrances.size();
  // Each name looked up once; the warnings still come as the pairing meets
  // the names.
  std::vector<const DoorInfo*> doors(n);
  for (std::size_t i = 0; i < n; ++i) doors[i] = findDoor(entrances[i]);

  // The undiscovered doors first: which they are is known already, and each
  // area's map can then be given room for all of its doors at once. Only
  // doors of the tables are ever looked for, so a bit per door of the tables
  // holds the whole entered set; the walk follows the doors' numbering
  // (allDoors order). No entered door is undiscovered, so the two passes
  // touch different entries.
  std::vector<bool> entered(doorCount());
  for (const DoorInfo* door : doors) {
    if (door != nullptr) entered[door->number] = true;
  }
  DoorEntries entries;
  markUndiscovered(entered, report, entries, UndiscoveredInTotal::No);

  const std::size_t lookahead = report.Debug.FixedShops ? fixedShopLookahead : shopLookahead;
  std::size_t i = 0;
  // The last `lookahead` names stay unpaired; they still count as entered.
  while (i + lookahead < n) {
    const std::string_view a = entrances[i];
    const std::string_view b = entrances[i + 1];
    if (a == shopPortal || b == shopPortal) {
      for (std::size_t j = i; j < i + lookahead; ++j) {
        if (entrances[j] == shopPortal) continue;
        if (const DoorInfo* door = knownDoor(entrances[j], doors[j])) {
          report.Totals.Entrances.Total += 1;
          record(report, entries, *door, shopPortal);
        }
      }
      i += lookahead + 2;
      continue;
    }
    const DoorInfo* doorA = knownDoor(a, doors[i]);
    const DoorInfo* doorB = doorA != nullptr ? knownDoor(b, doors[i + 1]) : nullptr;
    if (doorA != nullptr && doorB != nullptr) {
      report.Totals.Entrances.Total += 2;
      record(report, entries, *doorA, doorB->name);
      record(report, entries, *doorB, doorA->name);
    }
    i += 2;
  }
  entries.writeInto(report);
}

Save parseWithoutSpoiler(const std::string& saveLoc) {
  Save report = emptySave();
  // The portal names, as views of the save's lines, which `saveText` keeps
  // until the pairing is done.
  TextStore saveText;
  std::vector<std::string_view> entrances;
  const auto onSceneError = [](std::string_view, std::string_view error) {
    logger.error("Failed to look up current scene", {errorField(error)});
  };
  const auto onPortal = [&](std::string_view door, std::string_view) { entrances.push_back(door); };
  report.Debug.Name = readSave(saveLoc, report, onSceneError, onPortal, &saveText);
  pairDoors(entrances, report);
  return report;
}

}  // namespace waymarrow
