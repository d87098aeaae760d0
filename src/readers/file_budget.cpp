#include "readers/file_budget.h"

#include <utility>

namespace waymarrow {

FileBudget::Reservation::Reservation(Reservation&& other) noexcept
    : budget_(std::exchange(other.budget_, nullptr)), bytes_(other.bytes_) {}

FileBudget::Reservation::~Reservation() {
  if (budget_ != nullptr) budget_->release(bytes_);
}

std::optional<FileBudget::Reservation> FileBudget::reserve(std::size_t bytes,
                                                           Clock::time_point deadline) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (queue_.empty() && fits(bytes)) {
    held_ += bytes;
    return Reservation(this, bytes);
  }
  const auto place = queue_.emplace(queue_.end());
  const bool in =
      place->turn.wait_until(lock, deadline, [&] { return place == queue_.begin() && fits(bytes); });
  queue_.erase(place);
  // The next waiter is now first, and may fit as well.
  wakeFirst();
  if (!in) return std::nullopt;
  held_ += bytes;
  return Reservation(this, bytes);
}

void FileBudget::wakeFirst() {
  if (!queue_.empty()) queue_.front().turn.notify_one();
}

void FileBudget::release(std::size_t bytes) {
  const std::lock_guard<std::mutex> lock(mutex_);
  held_ -= bytes;
  wakeFirst();
}

std::size_t FileBudget::held() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return held_;
}

std::size_t FileBudget::waiting() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return queue_.size();
}

}  // namespace waymarrow
