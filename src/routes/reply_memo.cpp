#include "routes/reply_memo.h"

#include <cstring>
#include <utility>

namespace waymarrow {

bool sameBytes(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // The very buffer the entry keeps: nothing to compare.
  if (a.data() == b.data() || a.empty()) return true;
  return std::memcmp(a.data(), b.data(), a.size()) == 0;
}

std::shared_ptr<const MemoEntry> ReplyMemo::find(std::string_view saveName, std::string_view save,
                                                 std::string_view log) const {
  std::shared_ptr<const MemoEntry> entry;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    entry = entry_;
  }
  if (entry == nullptr) return nullptr;
  const MemoInputs& kept = entry->inputs;
  // Sizes and name first: a changed file usually changes its size.
  if (kept.save.size() != save.size() || kept.log.size() != log.size() || kept.saveName != saveName)
    return nullptr;
  if (!sameBytes(kept.save, save) || !sameBytes(kept.log, log)) return nullptr;
  return entry;
}

void ReplyMemo::publish(MemoInputs inputs, SharedText body, RecordedEntries&& logged) {
  if (!memoisable(inputs.save.size(), inputs.log.size())) return;
  std::shared_ptr<const MemoEntry> published =
      std::make_shared<const MemoEntry>(MemoEntry{std::move(inputs), std::move(body), std::move(logged)});
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    entry_.swap(published);
  }
  // The entry replaced (now in `published`) is released outside the lock.
}

}  // namespace waymarrow
