#pragma once
// Calls into the file system, watched per path, so that a drive that stops
// answering (a network share out of reach, a cloud placeholder being
// fetched) holds a thread or two rather than one per request. Once a call
// on a path has gone on for `stallAfter`, later calls on that path start
// none of their own: each waits for the stalled call to end and then makes
// its own, or fails when its deadline comes first. Calls that end in time
// never wait for one another.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace waymarrow {

class StallWatch {
 public:
  using Clock = std::chrono::steady_clock;

  explicit StallWatch(Clock::duration stallAfter) : stallAfter_(stallAfter) {}
  StallWatch(const StallWatch&) = delete;
  StallWatch& operator=(const StallWatch&) = delete;

  // Runs `call` (a call into the file system on `path`) once no call on the
  // path is stalled. When `deadline` comes first it throws
  // platform::IoError(op, path, platform::driveNotAnsweringError) instead,
  // marked as already noted for every waiter after the first one of that
  // stall, so that a stall is written out once rather than per request.
  template <typename Call>
  decltype(auto) run(const std::string& path, std::string_view op, Clock::time_point deadline,
                     Call&& call) {
    const Ended ended{*this, path, enter(path, op, deadline)};
    return call();
  }

  // How many calls on `path` have gone on for stallAfter or longer.
  std::size_t stalledCalls(const std::string& path) const;

 private:
  struct Call {
    std::uint64_t id;
    Clock::time_point start;
  };
  struct PathCalls {
    std::vector<Call> calls;       // in the order they started
    std::uint64_t noted = 0;       // the stalled call last written out (ids start at 1)
  };
  struct Ended {
    StallWatch& watch;
    const std::string& path;
    std::uint64_t id;
    ~Ended() { watch.leave(path, id); }
  };

  // The oldest call on the path that has gone on too long, or null.
  const Call* stalledCall(const PathCalls& path, Clock::time_point now) const;
  std::uint64_t enter(const std::string& path, std::string_view op, Clock::time_point deadline);
  void leave(const std::string& path, std::uint64_t id);

  const Clock::duration stallAfter_;
  mutable std::mutex mutex_;
  std::condition_variable ended_;
  std::unordered_map<std::string, PathCalls> paths_;  // guarded by mutex_; paths with calls only
  std::uint64_t nextId_ = 1;                          // guarded by mutex_
  std::size_t waiters_ = 0;                           // guarded by mutex_
};

}  // namespace waymarrow
