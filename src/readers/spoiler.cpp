#include "readers/spoiler.h"

#include <unordered_set>

#include "game/locations.h"
#include "log/logger.h"
#include "readers/save_file.h"
#include "readers/spoiler_log.h"

namespace waymarrow {

Save parseWithSpoiler(const std::string& saveLoc, const std::string& spoilerLoc) {
  Save payload = emptySave();
  const SpoilerMap spoiler = readSpoilerLog(spoilerLoc, payload);

  // Every portal name of the save, shop portals and unknown names included:
  // each counts as gone through, so none of them is listed as undiscovered.
  std::unordered_set<std::string> entrances;
  const auto onSceneError = [](std::string_view raw, std::string_view) {
    logger.error("Failed to translate current scene", {strField("scene", raw)});
  };
  const auto onPortal = [&](std::string_view portal, std::string_view line) {
    entrances.emplace(portal);
    if (portal == "Shop Portal" || portal == "Shop") return;
    const auto destination = spoiler.find(portal);
    if (destination == spoiler.end()) {
      logger.warn("Found entrance not present in spoiler log", {strField("line", line)});
      return;
    }
    const auto region = doorRegions.find(portal);
    if (region == doorRegions.end()) {
      logger.warn("Found door with no associated region", {strField("line", line)});
      return;
    }
    Scene& scene = payload.Scenes[region->second];
    scene.Entrances.insert_or_assign(std::string(portal), destination->second);
    scene.Totals.Entrances.Total += 1;
  };
  payload.Debug.Name = readSave(saveLoc, payload, onSceneError, onPortal);

  // An undiscovered door counts in its scene's total as well: the scene's
  // total is every door the report lists for it.
  for (const auto& [sceneName, doors] : allDoors) {
    for (const std::string& door : doors) {
      if (entrances.contains(door)) continue;
      payload.Totals.Entrances.Undiscovered += 1;
      Scene& scene = payload.Scenes[sceneName];
      scene.Entrances.insert_or_assign(door, std::string());
      scene.Totals.Entrances.Total += 1;
      scene.Totals.Entrances.Undiscovered += 1;
    }
  }
  return payload;
}

}  // namespace waymarrow
