#pragma once
// The report from the save alone: entered doors paired in the order the save
// lists them, shop windows, and every door not yet entered as undiscovered.
#include <string>
#include <string_view>
#include <vector>

#include "report/save.h"

namespace waymarrow {

// Pairs the door names and marks the undiscovered doors into `report`.
void pairDoors(const std::vector<std::string>& entrances, Save& report);

Save parseWithoutSpoiler(const std::string& saveLoc);

}  // namespace waymarrow
