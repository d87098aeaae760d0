#include "readers/input_files.h"

#include <optional>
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

platform::FileContent readSpoilerLog(const std::string& path) {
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

namespace {

using Deadline = InputReading::Clock::time_point;

// The budget held for a request's bytes, and the reading it is held from,
// which must outlive it (members end in reverse order).
struct HeldBytes {
  std::shared_ptr<InputReading> reading;
  FileBudget::Reservation reservation;
};

platform::OpenedFile openWatched(InputReading& reading, platform::ServiceInput input, const std::string& path,
                                 Deadline deadline) {
  return readingInput(input, [&] {
    return reading.calls.run(path, "open", deadline, [&path] { return platform::OpenedFile(path); });
  });
}

platform::FileContent readWatched(InputReading& reading, platform::ServiceInput input, platform::OpenedFile& file,
                      Deadline deadline) {
  return readingInput(input, [&] {
    return reading.calls.run(file.path(), "read", deadline, [&file] { return file.readWhole(); });
  });
}

}  // namespace

RequestFiles readRequestFiles(const std::shared_ptr<InputReading>& reading, const std::string& saveFolder,
                              const std::string* logPath) {
  InputReading& shared = *reading;
  const Deadline deadline = InputReading::Clock::now() + shared.waitLimit;
  std::optional<platform::OpenedFile> log;
  if (logPath != nullptr) log.emplace(openWatched(shared, platform::ServiceInput::SpoilerLog, *logPath, deadline));
  RequestFiles files;
  try {
    files.save.name =
        shared.calls.run(saveFolder, "open", deadline, [&saveFolder] { return mostRecentSave(saveFolder); });
  } catch (platform::IoError& failure) {
    // The listing names its own failures; the watch's is the folder's.
    if (failure.input() == platform::ServiceInput::Unknown) failure.setInput(platform::ServiceInput::SaveFolder);
    throw;
  }
  std::optional<platform::OpenedFile> save;
  // A folder with no save yet reads as an empty save: the blank report.
  if (!files.save.name.empty())
    save.emplace(
        openWatched(shared, platform::ServiceInput::SaveFile, joinPath(saveFolder, files.save.name), deadline));

  const std::size_t logBytes = log ? log->size() : 0;
  const std::size_t saveBytes = save ? save->size() : 0;
  if (logBytes + saveBytes > 0) {
    std::optional<FileBudget::Reservation> reservation = shared.budget.reserve(logBytes + saveBytes, deadline);
    if (!reservation) {
      const bool logLarger = logBytes >= saveBytes;
      platform::IoError busy("read", logLarger ? log->path() : save->path(), platform::busyReadingError);
      busy.setInput(logLarger ? platform::ServiceInput::SpoilerLog : platform::ServiceInput::SaveFile);
      throw busy;
    }
    files.held = std::make_shared<const HeldBytes>(HeldBytes{reading, std::move(*reservation)});
  }
  if (log) files.log = readWatched(shared, platform::ServiceInput::SpoilerLog, *log, deadline);
  if (save) files.save.bytes = readWatched(shared, platform::ServiceInput::SaveFile, *save, deadline);
  return files;
}

}  // namespace waymarrow
