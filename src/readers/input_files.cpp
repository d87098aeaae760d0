#include "readers/input_files.h"

#include <optional>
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

namespace {

using Deadline = InputReading::Clock::time_point;

// The budget held for a request's bytes, and the reading it is held from,
// which must outlive it (members end in reverse order).
struct HeldBytes {
  std::shared_ptr<InputReading> reading;
  FileBudget::Reservation reservation;
};

platform::OpenedFile openWatched(InputReading& reading, const std::string& path, Deadline deadline) {
  return reading.calls.run(path, "open", deadline, [&path] { return platform::OpenedFile(path); });
}

FileBytes readWatched(InputReading& reading, platform::OpenedFile& file, Deadline deadline) {
  return reading.calls.run(file.path(), "read", deadline, [&file] { return file.readWhole(); });
}

}  // namespace

RequestFiles readRequestFiles(const std::shared_ptr<InputReading>& reading, const std::string& saveFolder,
                              const std::string* logPath) {
  InputReading& shared = *reading;
  const Deadline deadline = InputReading::Clock::now() + shared.waitLimit;
  std::optional<platform::OpenedFile> log;
  if (logPath != nullptr) log.emplace(openWatched(shared, *logPath, deadline));
  RequestFiles files;
  files.save.name =
      shared.calls.run(saveFolder, "open", deadline, [&saveFolder] { return mostRecentSave(saveFolder); });
  std::optional<platform::OpenedFile> save;
  // A folder with no save yet reads as an empty save: the blank report.
  if (!files.save.name.empty()) save.emplace(openWatched(shared, joinPath(saveFolder, files.save.name), deadline));

  const std::size_t logBytes = log ? log->size() : 0;
  const std::size_t saveBytes = save ? save->size() : 0;
  if (logBytes + saveBytes > 0) {
    std::optional<FileBudget::Reservation> reservation = shared.budget.reserve(logBytes + saveBytes, deadline);
    if (!reservation)
      throw platform::IoError("read", logBytes >= saveBytes ? log->path() : save->path(),
                              platform::busyReadingError);
    files.held = std::make_shared<const HeldBytes>(HeldBytes{reading, std::move(*reservation)});
  }
  if (log) files.log = readWatched(shared, *log, deadline);
  if (save) files.save.bytes = readWatched(shared, *save, deadline);
  return files;
}

}  // namespace waymarrow
