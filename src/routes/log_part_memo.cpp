#include "routes/log_part_memo.h"

#include <utility>

#include "routes/reply_memo.h"

namespace waymarrow {

std::shared_ptr<const SpoilerLogPart> LogPartMemo::partOf(const platform::FileContent& log,
                                                          std::string_view logName) {
  std::shared_ptr<const Entry> kept;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    kept = entry_;
  }
  // The bytes are compared outside the lock.
  if (kept != nullptr && sameBytes(kept->log.view(), log.view())) {
    logger.replay(kept->logged);
    // The part lives as long as the entry that holds it.
    return {kept, &kept->part};
  }
  Logger::Recording recording(logger);
  // Braced members are made in order: the part first, then what it logged.
  std::shared_ptr<const Entry> published =
      std::make_shared<const Entry>(Entry{log, spoilerLogPart(log, logName), recording.take()});
  if (memoisable(0, log.size)) {
    const std::lock_guard<std::mutex> lock(mutex_);
    entry_.swap(published);
    // The entry replaced (now in `published`) is released after the lock.
    return {entry_, &entry_->part};
  }
  return {published, &published->part};
}

}  // namespace waymarrow
