#pragma once
// The last reply body a route built, with the exact inputs it was built from
// and the log entries the build wrote. A request that has read the very same
// save name and bytes sends that body again (and logs those entries again)
// instead of building it anew: the reply stays a function of the bytes the
// request read, the work is just not repeated on identical bytes.
//
// Entries are immutable once published and shared: a reply holds the entry
// it sends from, so a newer entry replacing it never touches its body. Two
// requests that miss at once both build and both publish; the later one
// stays.
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "http/reply.h"
#include "log/logger.h"

namespace waymarrow {

// What one reply was built from: the save's name, and the save and the log
// as views into the bytes their owners keep alive (the buffers the files
// were read into).
struct MemoInputs {
  std::string saveName{};
  std::string_view save{};
  std::string_view log{};  // empty for a route that reads no spoiler log
  std::shared_ptr<const void> saveOwner{};
  std::shared_ptr<const void> logOwner{};
};

// A published reply with what it was built from.
struct MemoEntry {
  MemoInputs inputs{};
  SharedText body{};
  RecordedEntries logged{};  // what the build logged, in order
};

class ReplyMemo {
 public:
  // Inputs larger than this together are not kept: their entry would hold
  // them and the body (several times their size with the indented layout)
  // for the life of the process.
  static constexpr std::size_t maxInputBytes = 4 * 1024 * 1024;

  // The published entry when it was built from exactly these inputs, else
  // null. The bytes are compared outside the lock.
  std::shared_ptr<const MemoEntry> find(std::string_view saveName, std::string_view save,
                                        std::string_view log) const;

  // Makes an entry from a build's result and publishes it, unless the inputs
  // are above maxInputBytes.
  void publish(MemoInputs inputs, SharedText body, RecordedEntries&& logged);

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const MemoEntry> entry_;  // guarded by mutex_
};

// Whether two inputs hold the same bytes (the very same buffer needs no
// comparison).
bool sameBytes(std::string_view a, std::string_view b);

// Whether inputs of these sizes may be kept.
constexpr bool memoisable(std::size_t saveBytes, std::size_t logBytes) {
  return saveBytes <= ReplyMemo::maxInputBytes && logBytes <= ReplyMemo::maxInputBytes - saveBytes;
}

}  // namespace waymarrow
