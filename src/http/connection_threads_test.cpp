#include "http/connection_threads.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

namespace waymarrow {
namespace {

using namespace std::chrono_literals;

bool eventually(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// Many threads that end at once, some before they are filed, as connections
// reset before their first byte do: each runs its own body once, and every
// one is joined. (Where a thread's record is reused while still in use, a
// thread runs another's body, or none.)
TEST(ConnectionThreadsTest, ShortThreadsEachRunTheirOwnBodyAndAreJoined) {
  const auto threads = ConnectionThreads::create();
  constexpr int count = 2000;
  std::vector<std::atomic<int>> runs(count);
  std::atomic<int> done{0};
  for (int i = 0; i < count; ++i) {
    // A move-only body, as a connection's socket makes it.
    threads->start([&runs, &done, i, held = std::make_unique<int>(i)] {
      ++runs[*held];
      ++done;
    });
    if (i % 50 == 0) threads->joinEnded();
  }
  ASSERT_TRUE(eventually([&] { return done.load() == count; })) << done.load() << " of " << count;
  EXPECT_TRUE(eventually([&] {
    threads->joinEnded();
    return threads->unjoined() == 0;
  })) << threads->unjoined() << " unjoined";
  for (int i = 0; i < count; ++i) EXPECT_EQ(runs[i].load(), 1) << "thread " << i;
}

// A body's captures are released before its thread counts as ended, so
// that what they hold (a connection's socket and place) is gone once the
// thread is joined.
TEST(ConnectionThreadsTest, ABodyIsDestroyedBeforeItsThreadIsJoined) {
  const auto threads = ConnectionThreads::create();
  const auto held = std::make_shared<int>(1);
  std::weak_ptr<int> watch = held;
  std::atomic<bool> ran{false};
  threads->start([copy = held, &ran] { ran = true; });
  ASSERT_TRUE(eventually([&] { return ran.load(); }));
  ASSERT_TRUE(eventually([&] {
    threads->joinEnded();
    return threads->unjoined() == 0;
  }));
  EXPECT_EQ(watch.use_count(), 1);  // only `held`
}

// Threads still running when the listener stops are let go, and the set
// outlives them.
TEST(ConnectionThreadsTest, DetachAllLetsRunningThreadsEndOnTheirOwn) {
  std::atomic<bool> release{false}, finished{false};
  std::weak_ptr<ConnectionThreads> watch;
  {
    const auto threads = ConnectionThreads::create();
    watch = threads;
    threads->start([&] {
      while (!release.load()) std::this_thread::sleep_for(1ms);
      finished = true;
    });
    threads->detachAll();
    EXPECT_EQ(threads->unjoined(), 0u);
  }
  EXPECT_FALSE(watch.expired());  // its thread still holds it
  release = true;
  EXPECT_TRUE(eventually([&] { return finished.load() && watch.expired(); }));
}

}  // namespace
}  // namespace waymarrow
