#include "log/output_queue.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace waymarrow {

OutputQueue::OutputQueue(Options options) : options_(std::move(options)) {
  try {
    writer_ = std::thread([this] { drain(); });
  } catch (const std::system_error&) {
    // No thread to be had (a process limit): entries are written as they
    // come, which is still better than none.
  }
}

OutputQueue::~OutputQueue() {
  if (!writer_.joinable()) return;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  writer_.join();
}

void OutputQueue::push(std::string_view entry) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!writer_.joinable()) {
      const platform::SystemError failure = options_.write(entry);
      if (failure.failed() && options_.onWriteFailure) options_.onWriteFailure(failure);
      return;
    }
    // Bytes still being written count too: what the queue holds in memory
    // stays within its capacity.
    if (entry.size() > options_.capacity - std::min(queuedBytes_, options_.capacity)) {
      ++droppedAtEnd_;
    } else {
      queue_.push_back({std::string(entry), droppedAtEnd_});
      droppedAtEnd_ = 0;
      queuedBytes_ += entry.size();
    }
  }
  // Also after a drop: an idle writer is to write the note.
  wake_.notify_one();
}

bool OutputQueue::flush(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock<std::mutex> lock(mutex_);
  return written_.wait_until(lock, deadline, [this] { return idle(); });
}

void OutputQueue::drain() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty() || droppedAtEnd_ != 0; });
    if (queue_.empty() && droppedAtEnd_ == 0) return;  // stopping, with nothing left

    std::deque<Entry> batch;
    batch.swap(queue_);
    // Entries lost after the last one queued belong after it: with entries
    // to write they wait for the next entry or the next round, so that the
    // note lands where they were lost.
    std::uint64_t droppedAfter = 0;
    if (batch.empty()) std::swap(droppedAfter, droppedAtEnd_);
    writing_ = true;
    lock.unlock();

    // Everything that has come together goes out in one write.
    std::string text;
    std::size_t entryBytes = 0;
    for (const Entry& entry : batch) {
      if (entry.droppedBefore != 0) text += options_.dropNote(entry.droppedBefore);
      text += entry.text;
      entryBytes += entry.text.size();
    }
    if (droppedAfter != 0) text += options_.dropNote(droppedAfter);
    const platform::SystemError failure = options_.write(text);
    if (failure.failed() && options_.onWriteFailure) options_.onWriteFailure(failure);

    lock.lock();
    queuedBytes_ -= entryBytes;
    writing_ = false;
    if (idle()) written_.notify_all();
  }
}

}  // namespace waymarrow
