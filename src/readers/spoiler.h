#pragma once
// The report from the spoiler log and the save: checks from the log, every
// entered door with the destination the log gives, the rest undiscovered.
#include <string>
#include <string_view>

#include "readers/input_files.h"
#include "report/save.h"

namespace waymarrow {

// The files the report is built from.
struct SpoilerInputs {
  FileBytes log;
  SaveFile save;
};

// Reads the log, then the newest save of `saveLoc`: when both fail, the
// log's failure is the one raised. Throws platform::IoError as
// readSpoilerLog and readNewestSave do.
SpoilerInputs readSpoilerInputs(const std::string& saveLoc, const std::string& spoilerLoc);

// The report from bytes already read: no I/O. Logs its warnings; a warning
// about the log names it `logName`.
Save reportWithSpoiler(const FileBytes& log, const SaveFile& save, std::string_view logName);

// readSpoilerInputs, then the report.
Save parseWithSpoiler(const std::string& saveLoc, const std::string& spoilerLoc);

}  // namespace waymarrow
