#include "routes/reply_memo.h"

#include <cstring>
#include <utility>

namespace waymarrow {

namespace {

bool sameBytes(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // The very buffer the entry keeps: nothing to compare.
  if (a.data() == b.data() || a.empty()) return true;
  return std::memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

std::shared_ptr<const MemoEntry> ReplyMemo::find(std::string_view saveName, std::string_view save,
                                                 std::string_view log) const {
  std::shared_ptr<const MemoEntry> entry = current();
  if (entry == nullptr) return nullptr;
  // Sizes and name first: a changed file usually changes its size.
  if (entry->save.size() != save.size() || entry->log.size() != log.size() ||
      entry->saveName != saveName)
    return nullptr;
  if (!sameBytes(entry->save, save) || !sameBytes(entry->log, log)) return nullptr;
  return entry;
}

void ReplyMemo::publish(MemoInputs inputs, SharedText body, RecordedEntries&& logged) {
  if (!memoisable(inputs.save.size(), inputs.log.size())) return;
  auto entry = std::make_shared<MemoEntry>();
  entry->saveName = inputs.saveName;
  entry->save = inputs.save;
  entry->log = inputs.log;
  entry->saveOwner = std::move(inputs.saveOwner);
  entry->logOwner = std::move(inputs.logOwner);
  entry->body = std::move(body);
  entry->logged = std::move(logged);
  std::shared_ptr<const MemoEntry> published = std::move(entry);
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    entry_.swap(published);
  }
  // The entry replaced (now in `published`) is released outside the lock.
}

std::shared_ptr<const MemoEntry> ReplyMemo::current() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return entry_;
}

}  // namespace waymarrow
