#pragma once
// The report from the save alone: entered doors paired in the order the save
// lists them, shop windows, and every door not yet entered as undiscovered.
#include <span>
#include <string>
#include <string_view>

#include "report/save.h"

namespace waymarrow {

// Pairs the door names (those of the portal lines, in file order) and marks
// the undiscovered doors into `report`.
void pairDoors(std::span<const std::string_view> entrances, Save& report);

Save parseWithoutSpoiler(const std::string& saveLoc);

}  // namespace waymarrow
