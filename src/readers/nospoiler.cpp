#include "readers/nospoiler.h"

#include <span>
#include <vector>

#include "game/door_lookup.h"
#include "game/locations.h"
#include "log/logger.h"
#include "readers/save_pass.h"
#include "readers/door_entries.h"

namespace waymarrow {

namespace {

// Shop windows span two names with fixed shops, six otherwise.
constexpr std::size_t fixedShopLookahead = 2;
constexpr std::size_t shopLookahead = 6;

void warnNoRegion(std::string_view door) {
  logger.warn("Found door with no associated region", {strField("door", door)});
}

// Pairs the door names (those of the portal lines, in file order) and marks
// the undiscovered doors into `report`.
void pairDoors(std::span<const std::string_view> entrances, Save& report) {
  const std::size_t n = entrances.size();
  // Each name looked up once; the warnings still come as the pairing meets
  // the names.
  std::vector<const DoorInfo*> doors(n);
  for (std::size_t i = 0; i < n; ++i) doors[i] = findDoor(entrances[i]);

  // Every door a portal line names is entered, paired or not; only doors of
  // the tables are ever listed, so a slot per door of the tables holds it.
  DoorEntries entries;
  for (const DoorInfo* door : doors) {
    if (door != nullptr) entries.enter(*door);
  }

  const std::size_t lookahead = report.Debug.FixedShops ? fixedShopLookahead : shopLookahead;
  std::size_t i = 0;
  // The last `lookahead` names stay unpaired; they still count as entered.
  while (i + lookahead < n) {
    const std::string_view a = entrances[i];
    const std::string_view b = entrances[i + 1];
    if (a == shopPortal || b == shopPortal) {
      for (std::size_t j = i; j < i + lookahead; ++j) {
        if (entrances[j] == shopPortal) continue;
        if (doors[j] == nullptr) {
          warnNoRegion(entrances[j]);
          continue;
        }
        report.Totals.Entrances.Total += 1;
        entries.record(*doors[j], shopPortal);
      }
      i += lookahead + 2;
      continue;
    }
    // A pair whose first door has no region warns for that door alone.
    const DoorInfo* doorA = doors[i];
    const DoorInfo* doorB = doors[i + 1];
    if (doorA == nullptr) {
      warnNoRegion(a);
    } else if (doorB == nullptr) {
      warnNoRegion(b);
    } else {
      report.Totals.Entrances.Total += 2;
      entries.record(*doorA, doorB->name);
      entries.record(*doorB, doorA->name);
    }
    i += 2;
  }
  entries.writeInto(report, UndiscoveredInTotal::No);
}

}  // namespace

Save reportWithoutSpoiler(const SaveFile& save) {
  Save report = emptySave();
  // The portal names, as views of the save's lines; no name of the report
  // is one of them.
  std::vector<std::string_view> entrances;
  // Room for every door once: a save seldom names more, so the list is
  // seldom copied as it grows.
  entrances.reserve(doorCount());
  const auto onSceneError = [](std::string_view, std::string_view error) {
    logger.error("Failed to look up current scene", {errorField(error)});
  };
  const auto onPortal = [&](std::string_view door, std::string_view) { entrances.push_back(door); };
  applySave(save, report, onSceneError, onPortal);
  report.Debug.Name = save.name;
  pairDoors(entrances, report);
  return report;
}

Save parseWithoutSpoiler(const std::string& saveLoc) { return reportWithoutSpoiler(readNewestSave(saveLoc)); }

}  // namespace waymarrow
