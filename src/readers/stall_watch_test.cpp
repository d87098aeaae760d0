#include "readers/stall_watch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/platform.h"

namespace waymarrow {
namespace {

using namespace std::chrono_literals;
using Clock = StallWatch::Clock;

Clock::time_point never() { return Clock::now() + 1h; }

// A file call that does not return until the test lets it: a drive that
// stops answering.
class BlockedCall {
 public:
  BlockedCall(StallWatch& watch, const std::string& path) {
    done_ = std::async(std::launch::async, [&watch, path, this] {
      watch.run(path, "read", never(), [this] {
        entered_.set_value();
        answer_.get_future().wait();
      });
    });
    entered_.get_future().wait();
  }
  ~BlockedCall() { answer(); }
  void answer() {
    if (!answered_.exchange(true)) answer_.set_value();
    done_.wait();
  }

 private:
  std::promise<void> entered_;
  std::promise<void> answer_;
  std::atomic<bool> answered_{false};
  std::future<void> done_;
};

TEST(StallWatch, CallsThatEndInTimeNeverWaitForOneAnother) {
  StallWatch watch(1h);
  // Two calls on one path at once: the second starts while the first still runs.
  BlockedCall first(watch, "/saves/a.tunic");
  BlockedCall second(watch, "/saves/a.tunic");
  EXPECT_EQ(watch.run("/saves/a.tunic", "read", Clock::now() - 1s, [] { return 7; }), 7);
  EXPECT_EQ(watch.stalledCalls("/saves/a.tunic"), 0u);
}

TEST(StallWatch, LaterCallsWaitForAStalledOneAndThenMakeTheirOwn) {
  StallWatch watch(0s);  // any call still running counts as stalled
  auto stalled = std::make_unique<BlockedCall>(watch, "/share/Spoiler.log");
  EXPECT_EQ(watch.stalledCalls("/share/Spoiler.log"), 1u);
  std::atomic<bool> answered{false};
  auto later = std::async(std::launch::async, [&] {
    return watch.run("/share/Spoiler.log", "read", never(), [&] { return answered.load(); });
  });
  // Another path is not held up.
  EXPECT_EQ(watch.run("/share/saves", "open", Clock::now() - 1s, [] { return 1; }), 1);
  EXPECT_EQ(later.wait_for(20ms), std::future_status::timeout);
  answered = true;
  stalled->answer();
  EXPECT_TRUE(later.get());  // its own call ran, after the stalled one ended
  EXPECT_EQ(watch.stalledCalls("/share/Spoiler.log"), 0u);
}

TEST(StallWatch, WaitersThatPassTheirDeadlineFailAndEachStallIsNotedOnce) {
  StallWatch watch(0s);
  const std::string path = "/share/saves/Slot_0.tunic";
  int calls = 0;
  const auto failure = [&](Clock::time_point deadline) {
    try {
      watch.run(path, "open", deadline, [&] { ++calls; });
    } catch (const platform::IoError& e) {
      return e;
    }
    throw std::logic_error("the call was made");
  };
  {
    BlockedCall stalled(watch, path);
    const platform::IoError first = failure(Clock::now() + 20ms);
    EXPECT_EQ(first.error(), platform::driveNotAnsweringError);
    EXPECT_EQ(std::string(first.what()), "open " + path + ": " + platform::driveNotAnsweringError.text());
    EXPECT_FALSE(first.alreadyNoted());
    EXPECT_TRUE(failure(Clock::now()).alreadyNoted());
    EXPECT_TRUE(failure(Clock::now() + 5ms).alreadyNoted());
  }
  EXPECT_EQ(calls, 0);
  // The drive answers again: calls go through, and a new stall is noted anew.
  watch.run(path, "open", Clock::now(), [&] { ++calls; });
  EXPECT_EQ(calls, 1);
  BlockedCall again(watch, path);
  EXPECT_FALSE(failure(Clock::now()).alreadyNoted());
}

TEST(StallWatch, ACallThatThrowsHasEnded) {
  StallWatch watch(0s);
  EXPECT_THROW(watch.run("/f", "read", never(), [] { throw std::runtime_error("read failed"); }),
               std::runtime_error);
  EXPECT_EQ(watch.stalledCalls("/f"), 0u);
  EXPECT_EQ(watch.run("/f", "read", Clock::now(), [] { return 2; }), 2);
}

}  // namespace
}  // namespace waymarrow
