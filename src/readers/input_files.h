#pragma once
// Reading a request's input files: the spoiler log, and the newest save of
// the save folder, each read whole into memory. The reports are then built
// from these bytes with no further reading, and their names stay views into
// them.
#include <string>

#include "platform/platform.h"

namespace waymarrow {

// A file's bytes, shared with every report that keeps views into them.
using FileBytes = platform::FileContent;

// The newest save: its name in the save folder and its bytes. The name is
// "" and there are no bytes when the folder holds no save.
struct SaveFile {
  std::string name;
  FileBytes bytes;
};

// Name (no folder) of the newest entry ending in ".tunic", "" when none.
// Throws platform::IoError when the folder cannot be listed or an entry's
// metadata cannot be read.
std::string mostRecentSave(const std::string& saveFolder);

// The spoiler log's bytes. Throws platform::IoError when it cannot be
// opened or read, is no regular file, or is larger than
// platform::maxWholeFileBytes.
FileBytes readSpoilerLog(const std::string& path);

// The newest save of `saveFolder` (mostRecentSave) and its bytes. Throws
// platform::IoError as mostRecentSave does, and as readSpoilerLog does for
// the save: a newest entry that is a folder (or a link to one) is no
// regular file.
SaveFile readNewestSave(const std::string& saveFolder);

}  // namespace waymarrow
