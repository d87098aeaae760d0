#include "readers/spoiler.h"

#include <memory>
#include <utility>
#include <vector>

#include "game/door_lookup.h"
#include "game/locations.h"
#include "log/logger.h"
#include "readers/save_pass.h"
#include "readers/spoiler_log.h"
#include "readers/door_entries.h"

namespace waymarrow {

Save reportWithSpoiler(SpoilerLogPart log, const SaveFile& save) {
  Save report = std::move(log.report);
  // Every door of the tables that a portal line names, shop portals
  // included, counts as gone through, so none of them is listed as
  // undiscovered. Names the tables lack can never be listed, so a slot per
  // door of the tables holds all that matters.
  DoorEntries entries;
  // The doors that reach their scene, in save order: a door named twice is
  // counted twice, and its entry is written twice with the same value.
  const auto onSceneError = [](std::string_view raw, std::string_view) {
    logger.error("Failed to translate current scene", {strField("scene", raw)});
  };
  const auto onPortal = [&](std::string_view portal, std::string_view line) {
    const DoorInfo* door = findDoor(portal);
    if (door != nullptr) entries.enter(*door);
    // The shop's own portal and the bare "Shop" lead nowhere of their own.
    if (portal == shopPortal || portal == "Shop") return;
    std::string_view destination;
    if (door != nullptr) {
      destination = log.destinationOfDoor[door->number];
    } else if (const auto pair = log.pairs.find(portal); pair != log.pairs.end()) {
      destination = pair->second;
    }
    if (destination.empty()) {
      logger.warn("Found entrance not present in spoiler log", {strField("line", line)});
      return;
    }
    if (door == nullptr) {
      logger.warn("Found door with no associated region", {strField("line", line)});
      return;
    }
    entries.record(*door, destination);
  };
  applySave(save, report, onSceneError, onPortal);
  report.Debug.Name = save.name;

  // An undiscovered door counts in its scene's total as well: the scene's
  // total is every door the report lists for it.
  entries.writeInto(report, UndiscoveredInTotal::Yes);
  return report;
}

SpoilerLogPart spoilerLogPart(const platform::FileContent& log, std::string_view logName) {
  SpoilerLogPart part{.report = emptySave(), .pairs = {}, .destinationOfDoor = {}};
  part.pairs = applySpoilerLog(log, logName, part.report);
  // One probe per portal line later instead of a search of the map.
  part.destinationOfDoor.resize(doorCount());
  for (const auto& [name, destination] : part.pairs) {
    if (const DoorInfo* door = findDoor(name)) part.destinationOfDoor[door->number] = destination;
  }
  return part;
}

Save reportWithSpoiler(const platform::FileContent& log, const SaveFile& save, std::string_view logName) {
  return reportWithSpoiler(spoilerLogPart(log, logName), save);
}

Save parseWithSpoiler(const std::string& saveLoc, const std::string& spoilerLoc) {
  const RequestFiles in = readRequestFiles(std::make_shared<InputReading>(), saveLoc, &spoilerLoc);
  return reportWithSpoiler(in.log, in.save, spoilerLoc);
}

}  // namespace waymarrow
