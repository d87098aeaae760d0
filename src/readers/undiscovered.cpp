#include "readers/undiscovered.h"

#include <string>
#include <string_view>

#include "game/locations.h"

namespace waymarrow {

void markUndiscovered(const std::vector<bool>& entered, Save& report,
                      UndiscoveredInTotal countInTotal) {
  std::size_t number = 0;
  for (const auto& [sceneName, doors] : allDoors) {
    Scene& scene = report.Scenes[sceneName];
    std::size_t nameBytes = 0;
    for (const std::string& door : doors) nameBytes += door.size();
    // Destinations are door names too, of about the same length.
    scene.Entrances.reserve(doors.size(), 2 * nameBytes);
    for (const std::string& door : doors) {
      if (entered[number++]) continue;
      report.Totals.Entrances.Undiscovered += 1;
      scene.Entrances.insert_or_assign(door, std::string_view());
      if (countInTotal == UndiscoveredInTotal::Yes) scene.Totals.Entrances.Total += 1;
      scene.Totals.Entrances.Undiscovered += 1;
    }
  }
}

}  // namespace waymarrow
