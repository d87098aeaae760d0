#pragma once
// A bounded queue of whole entries in front of one output stream, drained by
// a writer thread of its own: whoever queues an entry never waits on the
// stream (a console that stopped taking output, a pipe nobody reads). When
// the queue is full, entries are dropped and counted, and once the writer
// gets through again a note with the count goes out where they would have
// been. Entries that are written keep the order they were queued in.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "platform/platform.h"

namespace waymarrow {

class OutputQueue {
 public:
  struct Options {
    // Bytes of entries waiting to be written, at most.
    std::size_t capacity = 256 * 1024;
    // Writes text to the stream, waiting as long as that takes; returns the
    // failure, if any.
    std::function<platform::SystemError(std::string_view)> write;
    // The note that stands for `dropped` entries lost since the last one
    // written (a whole entry of the stream's form, ended by its line feed).
    std::function<std::string(std::uint64_t dropped)> dropNote;
    // Told of a failed write, on the writer thread; may be left empty.
    std::function<void(platform::SystemError)> onWriteFailure;
  };

  explicit OutputQueue(Options options);
  // Stops the writer once everything queued has been written. A queue whose
  // write may never return is never destroyed (the process-wide ones).
  ~OutputQueue();
  OutputQueue(const OutputQueue&) = delete;
  OutputQueue& operator=(const OutputQueue&) = delete;

  // Queues one entry, or drops it when it does not fit.
  void push(std::string_view entry);

  // Waits until everything queued so far, and the note for any entry
  // dropped, has been written, or until `deadline`; false when time ran out.
  bool flush(std::chrono::steady_clock::time_point deadline);

 private:
  struct Entry {
    std::string text;
    std::uint64_t droppedBefore = 0;  // entries lost just before this one
  };

  void drain();
  bool idle() const { return queue_.empty() && droppedAtEnd_ == 0 && !writing_; }

  Options options_;
  std::mutex mutex_;
  std::condition_variable wake_;     // the writer: work or the end
  std::condition_variable written_;  // flush(): the writer went idle
  std::deque<Entry> queue_;
  std::size_t queuedBytes_ = 0;
  std::uint64_t droppedAtEnd_ = 0;  // lost after the last queued entry
  bool writing_ = false;
  bool stopping_ = false;
  std::thread writer_;  // last: started once everything above is ready
};

}  // namespace waymarrow
