#pragma once
// The part of the /spoiler report that the spoiler log alone gives, kept
// with the log bytes it was read from. The log changes once a seed, the save
// at every door: a request whose log holds the very same bytes as the kept
// one's takes the kept part (and logs the entries its pass wrote again)
// instead of reading the log anew. The report stays a function of the bytes
// the request read; only the work on identical bytes is not repeated.
//
// The kept part is immutable and shared: a report built from it copies what
// it needs. Two requests that miss at once both read and both publish; the
// later one stays.
#include <memory>
#include <mutex>
#include <string_view>

#include "log/logger.h"
#include "platform/platform.h"
#include "readers/spoiler.h"

namespace waymarrow {

class LogPartMemo {
 public:
  // The part of `log`: the kept one when it was read from the same bytes,
  // else one read now (with its warnings naming `logName`) and kept, unless
  // the log is above what a reply memo keeps.
  std::shared_ptr<const SpoilerLogPart> partOf(const platform::FileContent& log, std::string_view logName);

 private:
  struct Entry {
    platform::FileContent log;
    SpoilerLogPart part;
    RecordedEntries logged;
  };

  std::mutex mutex_;
  std::shared_ptr<const Entry> entry_;  // guarded by mutex_
};

}  // namespace waymarrow
