#pragma once
// Reading a request's input files: the spoiler log, and the newest save of
// the save folder, each read whole into memory. The reports are then built
// from these bytes with no further reading, and their names stay views into
// them. The service's requests read through one InputReading, which bounds
// the file bytes they hold at once and keeps a drive that stops answering
// from taking a thread per request.
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "platform/platform.h"
#include "readers/file_budget.h"
#include "readers/stall_watch.h"

namespace waymarrow {

// The newest save: its name in the save folder and its bytes. The name is
// "" and there are no bytes when the folder holds no save.
struct SaveFile {
  std::string name;
  platform::FileContent bytes;
};

// Name (no folder) of the newest entry ending in ".tunic", "" when none.
// Throws platform::IoError when the folder cannot be listed or an entry's
// metadata cannot be read.
std::string mostRecentSave(const std::string& saveFolder);

// The spoiler log's bytes. Throws platform::IoError when it cannot be
// opened or read, is no regular file, or is larger than
// platform::maxWholeFileBytes.
platform::FileContent readSpoilerLog(const std::string& path);

// The newest save of `saveFolder` (mostRecentSave) and its bytes. Throws
// platform::IoError as mostRecentSave does, and as readSpoilerLog does for
// the save: a newest entry that is a folder (or a link to one) is no
// regular file.
SaveFile readNewestSave(const std::string& saveFolder);

// What the requests' readings share.
struct InputReading {
  using Clock = std::chrono::steady_clock;
  // The file bytes all requests hold at once: a realistic save and log are
  // a few hundred KiB, so only requests for files of megabytes ever wait.
  static constexpr std::size_t defaultBudget = std::size_t{64} << 20;
  // A file call that has not returned after this long is taken as a drive
  // that does not answer.
  static constexpr Clock::duration defaultStallAfter = std::chrono::seconds(1);
  // How long a request waits at most, for room in the budget and for
  // stalled calls together, before it fails.
  static constexpr Clock::duration defaultWaitLimit = std::chrono::seconds(10);

  explicit InputReading(std::size_t budgetBytes = defaultBudget,
                        Clock::duration stallAfter = defaultStallAfter,
                        Clock::duration waitLimit = defaultWaitLimit)
      : budget(budgetBytes), calls(stallAfter), waitLimit(waitLimit) {}

  FileBudget budget;
  StallWatch calls;  // every open, listing and read of a request
  const Clock::duration waitLimit;
};

// One request's files as read, and the share of the budget their bytes
// hold: released with the last copy of `held`, so the request holds it as
// long as it needs the bytes.
struct RequestFiles {
  SaveFile save;
  platform::FileContent log{};  // nothing when no log was asked for
  std::shared_ptr<const void> held{};
};

// Reads the spoiler log at `logPath` (when given) and the newest save of
// `saveFolder`, as readSpoilerLog and readNewestSave do and with their
// failures, the log first, so that a missing log is the failure raised
// when both are missing. Both files are opened, which gives their sizes,
// before either is read, and read once the budget has room for the two
// together; each open, the listing and each read go through the watch.
// Waiting for the one and the other ends at the same deadline, waitLimit
// after the call; then it throws platform::IoError
//   ("read", path of the larger file, busyReadingError)  the budget had no room;
//   (op, path, driveNotAnsweringError)                   from the watch.
RequestFiles readRequestFiles(const std::shared_ptr<InputReading>& reading, const std::string& saveFolder,
                              const std::string* logPath);

}  // namespace waymarrow
