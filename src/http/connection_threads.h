#pragma once
// The threads of a listener's connections. Each is joined once it has
// ended, by the listener between two accepts, rather than detached as it
// starts. Under Wine, with MinGW-w64's thread library (winpthreads),
// connection threads detached as they started now and then began with a
// null or already freed callable (a crash at the first instruction of a new
// connection thread, while many short ones came and went); a joined
// thread's record is given back by the join alone, once the thread has
// ended. Safe for the listener and every connection thread at once; each
// thread holds the set by shared_ptr, so that it outlives them.
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace waymarrow {

class ConnectionThreads : public std::enable_shared_from_this<ConnectionThreads> {
 public:
  static std::shared_ptr<ConnectionThreads> create();

  // Starts `body` (a callable, which may be move-only) on a thread of its
  // own; throws std::system_error when no thread can be made (`body` is
  // then destroyed unrun). Only one thread starts threads on a set.
  template <typename Body>
  void start(Body&& body) {
    std::thread thread([self = shared_from_this(), body = std::forward<Body>(body)]() mutable {
      {
        // What it holds goes before the thread says it has ended.
        auto run = std::move(body);
        run();
      }
      self->ended(std::this_thread::get_id());
    });
    file(std::move(thread));
  }

  // Joins the threads that have ended; each is at most about to return.
  void joinEnded();

  // Threads started and not yet joined.
  std::size_t unjoined() const;

  // Detaches the threads still running (when the listener stops for good);
  // they end on their own, and later starts are joined again as usual.
  void detachAll();

 private:
  ConnectionThreads() = default;
  // A thread just started, to be joined once it has ended.
  void file(std::thread thread);
  void ended(std::thread::id id);

  mutable std::mutex mutex_;
  std::unordered_map<std::thread::id, std::thread> running_;  // guarded by mutex_
  std::vector<std::thread::id> ended_;                         // guarded by mutex_
};

}  // namespace waymarrow
