#include "readers/input_files.h"

#include <utility>
#include <vector>

#include "platform/platform.h"
#include "readers/paths.h"

namespace waymarrow {

namespace {

constexpr std::string_view saveSuffix = ".tunic";

// January 1 of year 1, 00:00:00 UTC: earlier than any file's time, so the
// first save file is always taken.
constexpr platform::FileTime beforeAnySave{-62135596800, 0};

// Runs `read`; a failure it raises is marked as about `input`, so that the
// note on it can name the setting it comes from.
template <typename Read>
auto readingInput(platform::ServiceInput input, Read read) {
  try {
    return read();
  } catch (platform::IoError& failure) {
    failure.setInput(input);
    throw;
  }
}

}  // namespace

std::string mostRecentSave(const std::string& saveFolder) {
  std::string mostRecent;
  platform::FileTime mostRecentMod = beforeAnySave;
  std::vector<platform::TimedEntry> entries;
  try {
    entries = platform::listEntriesWithTimes(saveFolder, saveSuffix);
  } catch (platform::IoError& failure) {
    // The folder, or one of its saves whose time could not be read.
    failure.setInput(failure.path() == saveFolder ? platform::ServiceInput::SaveFolder
                                                  : platform::ServiceInput::SaveFile);
    throw;
  }
  for (platform::TimedEntry& entry : entries) {
    // Strictly later: among equal times the first name in byte order stays.
    if (entry.modified > mostRecentMod) {
      mostRecentMod = entry.modified;
      mostRecent = std::move(entry.name);
    }
  }
  return mostRecent;
}

FileBytes readSpoilerLog(const std::string& path) {
  return readingInput(platform::ServiceInput::SpoilerLog, [&] { return platform::readWholeFile(path); });
}

SaveFile readNewestSave(const std::string& saveFolder) {
  SaveFile save;
  save.name = mostRecentSave(saveFolder);
  // A folder with no save yet reads as an empty save: the blank report.
  if (!save.name.empty())
    save.bytes = readingInput(platform::ServiceInput::SaveFile,
                              [&] { return platform::readWholeFile(joinPath(saveFolder, save.name)); });
  return save;
}

}  // namespace waymarrow
