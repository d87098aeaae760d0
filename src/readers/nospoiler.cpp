#include "readers/nospoiler.h"

#include <unordered_set>

#include "game/locations.h"
#include "log/logger.h"
#include "readers/save_file.h"

namespace waymarrow {

namespace {

constexpr std::string_view shopPortal = "Shop Portal";

// Shop windows span two names with fixed shops, six otherwise.
constexpr std::size_t fixedShopLookahead = 2;
constexpr std::size_t shopLookahead = 6;

void record(Save& report, const std::string& sceneName, const std::string& door,
            std::string_view destination) {
  Scene& scene = report.Scenes[sceneName];
  scene.Totals.Entrances.Total += 1;
  scene.Entrances.insert_or_assign(door, std::string(destination));
}

const std::string* regionOf(const std::string& door) {
  const auto found = doorRegions.find(door);
  if (found == doorRegions.end()) {
    logger.warn("Found door with no associated region", {strField("door", door)});
    return nullptr;
  }
  return &found->second;
}

}  // namespace

void pairDoors(const std::vector<std::string>& entrances, Save& report) {
  const std::size_t lookahead = report.Debug.FixedShops ? fixedShopLookahead : shopLookahead;
  const std::size_t n = entrances.size();
  std::size_t i = 0;
  // The last `lookahead` names stay unpaired; they still count as entered.
  while (i + lookahead < n) {
    const std::string& a = entrances[i];
    const std::string& b = entrances[i + 1];
    if (a == shopPortal || b == shopPortal) {
      for (std::size_t j = i; j < i + lookahead; ++j) {
        const std::string& door = entrances[j];
        if (door == shopPortal) continue;
        if (const std::string* region = regionOf(door)) {
          report.Totals.Entrances.Total += 1;
          record(report, *region, door, shopPortal);
        }
      }
      i += lookahead + 2;
      continue;
    }
    const std::string* regionA = regionOf(a);
    const std::string* regionB = regionA != nullptr ? regionOf(b) : nullptr;
    if (regionA != nullptr && regionB != nullptr) {
      report.Totals.Entrances.Total += 2;
      record(report, *regionA, a, b);
      record(report, *regionB, b, a);
    }
    i += 2;
  }

  const std::unordered_set<std::string_view> entered(entrances.begin(), entrances.end());
  for (const auto& [sceneName, doors] : allDoors) {
    for (const std::string& door : doors) {
      if (entered.contains(door)) continue;
      report.Totals.Entrances.Undiscovered += 1;
      Scene& scene = report.Scenes[sceneName];
      scene.Totals.Entrances.Undiscovered += 1;
      scene.Entrances.insert_or_assign(door, std::string());
    }
  }
}

Save parseWithoutSpoiler(const std::string& saveLoc) {
  Save report = emptySave();
  std::vector<std::string> entrances;
  const auto onSceneError = [](std::string_view, std::string_view error) {
    logger.error("Failed to look up current scene", {errorField(error)});
  };
  const auto onPortal = [&entrances](std::string_view door, std::string_view) {
    entrances.emplace_back(door);
  };
  report.Debug.Name = readSave(saveLoc, report, onSceneError, onPortal);
  pairDoors(entrances, report);
  return report;
}

}  // namespace waymarrow
