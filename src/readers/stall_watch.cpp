#include "readers/stall_watch.h"

#include <algorithm>

#include "platform/platform.h"

namespace waymarrow {

const StallWatch::Call* StallWatch::stalledCall(const PathCalls& path, Clock::time_point now) const {
  // The calls are in the order they started: the first is the oldest.
  if (path.calls.empty() || now - path.calls.front().start < stallAfter_) return nullptr;
  return &path.calls.front();
}

std::uint64_t StallWatch::enter(const std::string& path, std::string_view op, Clock::time_point deadline) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    const auto found = paths_.find(path);
    if (found == paths_.end()) break;
    const Call* stalled = stalledCall(found->second, Clock::now());
    if (stalled == nullptr) break;
    if (Clock::now() >= deadline) {
      platform::IoError failure(op, path, platform::driveNotAnsweringError);
      if (found->second.noted == stalled->id)
        failure.markAlreadyNoted();
      else
        found->second.noted = stalled->id;
      throw failure;
    }
    // Woken when a call ends; the entry may be gone by then.
    ++waiters_;
    ended_.wait_until(lock, deadline);
    --waiters_;
  }
  const std::uint64_t id = nextId_++;
  paths_[path].calls.push_back({id, Clock::now()});
  return id;
}

void StallWatch::leave(const std::string& path, std::uint64_t id) {
  bool waitersMayGo = false;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto found = paths_.find(path);
    if (found == paths_.end()) return;
    std::vector<Call>& calls = found->second.calls;
    const bool wasFirst = !calls.empty() && calls.front().id == id;
    calls.erase(std::remove_if(calls.begin(), calls.end(), [id](const Call& c) { return c.id == id; }),
                calls.end());
    // Only the end of the oldest call can end a stall: the others are younger.
    waitersMayGo = wasFirst && waiters_ > 0;
    if (calls.empty()) paths_.erase(found);
  }
  if (waitersMayGo) ended_.notify_all();
}

std::size_t StallWatch::stalledCalls(const std::string& path) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto found = paths_.find(path);
  if (found == paths_.end()) return 0;
  const Clock::time_point now = Clock::now();
  return static_cast<std::size_t>(std::count_if(found->second.calls.begin(), found->second.calls.end(),
                                                [&](const Call& c) { return now - c.start >= stallAfter_; }));
}

}  // namespace waymarrow
