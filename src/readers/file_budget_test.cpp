#include "readers/file_budget.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <stdexcept>
#include <thread>

namespace waymarrow {
namespace {

using namespace std::chrono_literals;
using Clock = FileBudget::Clock;

// Far enough off never to pass on a busy machine, for the waits that must end otherwise.
Clock::time_point never() { return Clock::now() + 1h; }

// Waits (at most 10 s) until `count` reservations wait.
bool waitForWaiters(const FileBudget& budget, std::size_t count) {
  const auto until = Clock::now() + 10s;
  while (budget.waiting() != count) {
    if (Clock::now() > until) return false;
    std::this_thread::yield();
  }
  return true;
}

TEST(FileBudget, HoldsWhatIsReservedUntilEveryReservationIsGoneOnEveryPath) {
  FileBudget budget(100);
  {
    std::optional<FileBudget::Reservation> a = budget.reserve(60, never());
    ASSERT_TRUE(a);
    std::optional<FileBudget::Reservation> b = budget.reserve(40, never());
    ASSERT_TRUE(b);
    EXPECT_EQ(budget.held(), 100u);
    // Moved, it is released once, by its last holder.
    FileBudget::Reservation moved = std::move(*a);
    a.reset();
    EXPECT_EQ(budget.held(), 100u);
  }
  EXPECT_EQ(budget.held(), 0u);
  // A reader that throws while its reservation is held releases it too.
  try {
    const std::optional<FileBudget::Reservation> held = budget.reserve(70, never());
    ASSERT_TRUE(held);
    throw std::runtime_error("read failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(budget.held(), 0u);
}

TEST(FileBudget, AWaitThatPassesItsDeadlineGetsNothingAndLeavesTheQueue) {
  FileBudget budget(100);
  const std::optional<FileBudget::Reservation> held = budget.reserve(80, never());
  EXPECT_FALSE(budget.reserve(30, Clock::now() + 20ms));
  // A deadline already passed does not wait at all.
  EXPECT_FALSE(budget.reserve(30, Clock::now() - 1s));
  EXPECT_EQ(budget.waiting(), 0u);
  EXPECT_EQ(budget.held(), 80u);
  // What still fits gets in at once, whatever the deadline.
  EXPECT_TRUE(budget.reserve(20, Clock::now() - 1s));
}

TEST(FileBudget, AWaiterGetsInOnceEnoughIsReleased) {
  FileBudget budget(100);
  std::optional<FileBudget::Reservation> first = budget.reserve(70, never());
  std::optional<FileBudget::Reservation> second = budget.reserve(30, never());
  auto waiter = std::async(std::launch::async, [&] { return budget.reserve(50, never()).has_value(); });
  ASSERT_TRUE(waitForWaiters(budget, 1));
  second.reset();  // 70 held: 50 still does not fit
  EXPECT_EQ(waiter.wait_for(20ms), std::future_status::timeout);
  first.reset();
  EXPECT_TRUE(waiter.get());
  EXPECT_EQ(budget.held(), 0u);  // the waiter's reservation ended with its thread's call
}

TEST(FileBudget, MoreThanTheWholeBudgetGetsInAloneAndIsNotPassedOverBySmallerOnes) {
  FileBudget budget(100);
  // Alone, a file larger than the budget is read.
  EXPECT_TRUE(budget.reserve(250, never()));

  std::optional<FileBudget::Reservation> small = budget.reserve(10, never());
  auto large = std::async(std::launch::async, [&] {
    std::optional<FileBudget::Reservation> r = budget.reserve(250, never());
    return r ? budget.held() : 0;
  });
  ASSERT_TRUE(waitForWaiters(budget, 1));
  // It waits while anything else is held, and the ones after it wait behind
  // it although they would fit.
  auto later = std::async(std::launch::async, [&] { return budget.reserve(10, never()).has_value(); });
  ASSERT_TRUE(waitForWaiters(budget, 2));
  EXPECT_EQ(budget.held(), 10u);
  small.reset();
  EXPECT_EQ(large.get(), 250u);  // in alone
  EXPECT_TRUE(later.get());
}

TEST(FileBudget, AWaiterThatGivesUpLetsTheNextOneIn) {
  FileBudget budget(100);
  std::optional<FileBudget::Reservation> held = budget.reserve(60, never());
  // First in the queue, and it cannot fit before it gives up.
  auto impatient = std::async(std::launch::async, [&] { return budget.reserve(90, Clock::now() + 200ms).has_value(); });
  ASSERT_TRUE(waitForWaiters(budget, 1));
  auto patient = std::async(std::launch::async, [&] { return budget.reserve(40, never()).has_value(); });
  EXPECT_FALSE(impatient.get());
  EXPECT_TRUE(patient.get());  // fits beside the 60 once nothing is ahead of it
}

}  // namespace
}  // namespace waymarrow
