#pragma once
// A bound on the file bytes that requests hold at once. A request reserves
// the size of the files it is about to read, from their metadata, before it
// reads a byte, and waits while the budget is spent; its reservation goes
// when the request is done with the bytes. A reservation larger than the
// whole budget (one file of up to the readers' limit) is let in alone, once
// nothing else is held. Waiters are let in in the order they came, so a
// large file is not passed over for ever by a stream of small ones.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <list>
#include <mutex>
#include <optional>

namespace waymarrow {

class FileBudget {
 public:
  using Clock = std::chrono::steady_clock;

  explicit FileBudget(std::size_t limit) : limit_(limit) {}
  FileBudget(const FileBudget&) = delete;
  FileBudget& operator=(const FileBudget&) = delete;

  // Bytes held until it is destroyed. The budget must outlive it.
  class Reservation {
   public:
    Reservation(Reservation&& other) noexcept;
    Reservation& operator=(Reservation&&) = delete;
    ~Reservation();
    std::size_t bytes() const { return bytes_; }

   private:
    friend class FileBudget;
    Reservation(FileBudget* budget, std::size_t bytes) : budget_(budget), bytes_(bytes) {}
    FileBudget* budget_;
    std::size_t bytes_;
  };

  // Waits until `bytes` fit beside what is held (any amount fits when
  // nothing is held) and every earlier waiter is in; none when `deadline`
  // comes first.
  std::optional<Reservation> reserve(std::size_t bytes, Clock::time_point deadline);

  std::size_t limit() const { return limit_; }
  // What is held and how many wait, at this moment.
  std::size_t held() const;
  std::size_t waiting() const;

 private:
  // One waiting reservation, woken alone when it may have become the first
  // that fits: a release wakes one thread, not every waiter.
  struct Waiter {
    std::condition_variable turn;
  };

  bool fits(std::size_t bytes) const { return held_ == 0 || (held_ <= limit_ && bytes <= limit_ - held_); }
  void wakeFirst();  // with mutex_ held
  void release(std::size_t bytes);

  const std::size_t limit_;
  mutable std::mutex mutex_;
  std::size_t held_ = 0;       // guarded by mutex_; may pass limit_ only alone
  std::list<Waiter> queue_;    // guarded by mutex_: the waiters, in order
};

}  // namespace waymarrow
