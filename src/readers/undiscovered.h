#pragma once
// The pass both readers end with: every door of the door tables that the save
// does not name is listed in its area with an empty destination and counted
// as undiscovered, in its area and for the run.
#include <vector>

#include "report/save.h"

namespace waymarrow {

// Whether an undiscovered door also counts in its area's entrance Total (the
// spoiler-based report lists every door of an area in that total; the
// spoiler-less report counts only recorded entrance ends there).
enum class UndiscoveredInTotal { No, Yes };

// `entered` holds one flag per door, by door number (allDoors order). Each
// area's map is given room for all of its doors at once, since the entered
// doors are filed into the same maps afterwards.
void markUndiscovered(const std::vector<bool>& entered, Save& report,
                      UndiscoveredInTotal countInTotal);

}  // namespace waymarrow
