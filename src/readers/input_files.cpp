#include "readers/input_files.h"

#include <utility>

#include "platform/platform.h"
#include "readers/paths.h"

namespace waymarrow {

namespace {

constexpr std::string_view saveSuffix = ".tunic";

// January 1 of year 1, 00:00:00 UTC: earlier than any file's time, so the
// first save file is always taken.
constexpr platform::FileTime beforeAnySave{-62135596800, 0};

}  // namespace

std::string mostRecentSave(const std::string& saveFolder) {
  std::string mostRecent;
  platform::FileTime mostRecentMod = beforeAnySave;
  for (platform::TimedEntry& entry : platform::listEntriesWithTimes(saveFolder, saveSuffix)) {
    // Strictly later: among equal times the first name in byte order stays.
    if (entry.modified > mostRecentMod) {
      mostRecentMod = entry.modified;
      mostRecent = std::move(entry.name);
    }
  }
  return mostRecent;
}

FileBytes readSpoilerLog(const std::string& path) { return platform::readWholeFile(path); }

SaveFile readNewestSave(const std::string& saveFolder) {
  SaveFile save;
  save.name = mostRecentSave(saveFolder);
  // A folder with no save yet reads as an empty save: the blank report.
  if (!save.name.empty()) save.bytes = platform::readWholeFile(joinPath(saveFolder, save.name));
  return save;
}

}  // namespace waymarrow
