#pragma once
// The report from the save alone: entered doors paired in the order the save
// lists them, shop windows, and every door not yet entered as undiscovered.
#include <string>
#include <string_view>

#include "readers/input_files.h"
#include "report/save.h"

namespace waymarrow {

// The report from the save's bytes already read: no I/O. Logs its warnings.
Save reportWithoutSpoiler(const SaveFile& save);

// Reads the newest save of `saveLoc` and builds the report. Throws
// platform::IoError as readNewestSave does.
Save parseWithoutSpoiler(const std::string& saveLoc);

}  // namespace waymarrow
