#pragma once
// The report from the spoiler log and the save: checks from the log, every
// entered door with the destination the log gives, the rest undiscovered.
#include <string>
#include <string_view>
#include <vector>

#include "readers/input_files.h"
#include "readers/spoiler_log.h"
#include "report/save.h"

namespace waymarrow {

// All that the report takes from the log alone. It is a function of the
// log's bytes only, so while the log stays the same (a player walking
// through doors changes the save alone) a route may keep it and build each
// report from it and the new save.
struct SpoilerLogPart {
  // emptySave's report with the log's seed, checks and counters; its text
  // holds the log's bytes, which every view here points into.
  Save report;
  SpoilerMap pairs;
  // By door number: the destination the log pairs the door with, empty
  // when no entrance line names it (a line's door names are never empty).
  std::vector<std::string_view> destinationOfDoor;
};

// The log's pass, from bytes already read: no I/O. Logs the pass's warnings,
// naming the log `logName`.
SpoilerLogPart spoilerLogPart(const platform::FileContent& log, std::string_view logName);

// The report from the log's part and the save's bytes: no I/O. Logs the
// save pass's warnings. The part's report is taken over, and with it the
// log's bytes, which the rest of the part points into.
Save reportWithSpoiler(SpoilerLogPart log, const SaveFile& save);

// Both steps in turn.
Save reportWithSpoiler(const platform::FileContent& log, const SaveFile& save, std::string_view logName);

// The files read as a request reads them (readRequestFiles: the log first,
// so that a missing log is the failure raised when both are missing), then
// the report. Throws platform::IoError as readRequestFiles does.
Save parseWithSpoiler(const std::string& saveLoc, const std::string& spoilerLoc);

}  // namespace waymarrow
