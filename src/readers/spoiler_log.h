#pragma once
// Reads the randomizer's spoiler log into the report: the spoiler seed, every
// check with its found flag and counters, the run's entrance total, and the
// map of entrance pairs for the second phase.
#include <map>
#include <string>
#include <string_view>

#include "report/save.h"

namespace waymarrow {

using SpoilerMap = std::map<std::string, std::string, std::less<>>;

// Applies one log line. `quiesce` carries the "Major Items" skip between lines.
void applySpoilerLine(std::string_view line, bool& quiesce, Save& report, SpoilerMap& spoiler);

// Throws platform::IoError when the log cannot be opened.
SpoilerMap readSpoilerLog(const std::string& spoilerLoc, Save& report);

}  // namespace waymarrow
