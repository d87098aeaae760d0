#pragma once
// The report from the spoiler log and the save: checks from the log, every
// entered door with the destination the log gives, the rest undiscovered.
#include <string>
#include <string_view>

#include "readers/input_files.h"
#include "report/save.h"

namespace waymarrow {

// The report from bytes already read: no I/O. Logs its warnings; a warning
// about the log names it `logName`.
Save reportWithSpoiler(const platform::FileContent& log, const SaveFile& save, std::string_view logName);

// The files read as a request reads them (readRequestFiles: the log first,
// so that a missing log is the failure raised when both are missing), then
// the report. Throws platform::IoError as readRequestFiles does.
Save parseWithSpoiler(const std::string& saveLoc, const std::string& spoilerLoc);

}  // namespace waymarrow
