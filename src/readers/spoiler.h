#pragma once
// The report from the spoiler log and the save: checks from the log, every
// entered door with the destination the log gives, the rest undiscovered.
#include <string>

#include "report/save.h"

namespace waymarrow {

Save parseWithSpoiler(const std::string& saveLoc, const std::string& spoilerLoc);

}  // namespace waymarrow
