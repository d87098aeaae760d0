#include "http/connection_threads.h"

#include <utility>

namespace waymarrow {

std::shared_ptr<ConnectionThreads> ConnectionThreads::create() {
  return std::shared_ptr<ConnectionThreads>(new ConnectionThreads());
}

void ConnectionThreads::file(std::thread thread) {
  const std::thread::id id = thread.get_id();
  // Whether or not it has ended by now, it is joined only by a later call
  // of the starting thread, which then finds it here.
  const std::lock_guard<std::mutex> lock(mutex_);
  try {
    running_.emplace(id, std::move(thread));
  } catch (...) {
    // No room to keep it: it ends on its own.
    if (thread.joinable()) thread.detach();
  }
}

void ConnectionThreads::ended(std::thread::id id) {
  const std::lock_guard<std::mutex> lock(mutex_);
  ended_.push_back(id);
}

void ConnectionThreads::joinEnded() {
  std::vector<std::thread> done;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::thread::id> notYetHere;
    for (const std::thread::id id : ended_) {
      const auto found = running_.find(id);
      if (found == running_.end()) {
        // Ended before start() filed it: that start is still returning on
        // another thread (only the listener starts threads, so not here).
        notYetHere.push_back(id);
        continue;
      }
      done.push_back(std::move(found->second));
      running_.erase(found);
    }
    ended_ = std::move(notYetHere);
  }
  // Outside the lock: a thread may still be on its way out of ended().
  for (std::thread& thread : done) thread.join();
}

std::size_t ConnectionThreads::unjoined() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return running_.size();
}

void ConnectionThreads::detachAll() {
  const std::lock_guard<std::mutex> lock(mutex_);
  for (auto& [id, thread] : running_) thread.detach();
  running_.clear();
  ended_.clear();
}

}  // namespace waymarrow
