#include "log/output_queue.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace waymarrow {
namespace {

using namespace std::chrono_literals;

// A stream the test can hold shut: while held, a write waits inside, as a
// write to a full pipe or a paused console does, until the test lets it
// (or all writes) through.
class Stream {
 public:
  explicit Stream(bool held = false) : allowed_(held ? 0 : unlimited) {}

  platform::SystemError write(std::string_view text) {
    std::unique_lock<std::mutex> lock(mutex_);
    const int number = writesStarted_++;
    changed_.notify_all();
    changed_.wait(lock, [&] { return number < allowed_; });
    text_ += text;
    return platform::SystemError{};
  }

  void waitForWrites(int count) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return writesStarted_ >= count; });
  }

  void allow(int writes) {
    const std::lock_guard<std::mutex> lock(mutex_);
    allowed_ = writes;
    changed_.notify_all();
  }
  void release() { allow(unlimited); }

  std::string text() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return text_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  static constexpr int unlimited = 1 << 30;
  int allowed_;  // writes that may finish
  int writesStarted_ = 0;
  std::string text_;
};

OutputQueue::Options optionsFor(Stream& stream, std::size_t capacity) {
  OutputQueue::Options options;
  options.capacity = capacity;
  options.write = [&stream](std::string_view text) { return stream.write(text); };
  options.dropNote = [](std::uint64_t dropped) { return "<" + std::to_string(dropped) + " dropped>\n"; };
  return options;
}

std::chrono::steady_clock::time_point in(std::chrono::milliseconds wait) {
  return std::chrono::steady_clock::now() + wait;
}

TEST(OutputQueue, HeldStreamDropsWhatDoesNotFitAndNotesItWhereTheGapIs) {
  Stream stream(/*held=*/true);
  OutputQueue queue(optionsFor(stream, 100));
  queue.push("first\n");  // 6 bytes, taken by the writer, which then waits
  stream.waitForWrites(1);
  // The queue's 100 bytes hold the entry being written and ten of 9 bytes;
  // the next five are dropped. None of these calls waits for the stream.
  for (int i = 1; i <= 15; ++i) {
    char entry[16];
    std::snprintf(entry, sizeof entry, "entry %02d\n", i);
    queue.push(entry);
  }
  EXPECT_FALSE(queue.flush(in(20ms)));
  EXPECT_EQ(stream.text(), "");

  stream.release();
  ASSERT_TRUE(queue.flush(in(10s)));
  queue.push("after\n");
  ASSERT_TRUE(queue.flush(in(10s)));
  std::string expected = "first\n";
  for (int i = 1; i <= 10; ++i) {
    char entry[16];
    std::snprintf(entry, sizeof entry, "entry %02d\n", i);
    expected += entry;
  }
  expected += "<5 dropped>\nafter\n";
  EXPECT_EQ(stream.text(), expected);
}

// Here the next entry comes while the writer is still held: the note goes
// out with it, in front of it.
TEST(OutputQueue, NoteComesBetweenTheEntriesAroundTheGap) {
  Stream stream(/*held=*/true);
  OutputQueue queue(optionsFor(stream, 10));
  queue.push("aaaa\n");
  stream.waitForWrites(1);
  queue.push("bbbb\n");
  queue.push("lost\n");
  queue.push("lost\n");
  // "aaaa" goes out; the writer is held again writing "bbbb", and there is
  // room for one more.
  stream.allow(1);
  stream.waitForWrites(2);
  queue.push("cccc\n");
  stream.release();
  ASSERT_TRUE(queue.flush(in(10s)));
  EXPECT_EQ(stream.text(), "aaaa\nbbbb\n<2 dropped>\ncccc\n");
}

TEST(OutputQueue, EntryLargerThanTheQueueIsNotedEvenWithNothingAfterIt) {
  Stream stream;
  OutputQueue queue(optionsFor(stream, 10));
  queue.push("twenty bytes long..\n");
  ASSERT_TRUE(queue.flush(in(10s)));
  EXPECT_EQ(stream.text(), "<1 dropped>\n");
}

TEST(OutputQueue, FailedWriteIsToldAndLaterEntriesAreStillWritten) {
  std::vector<platform::SystemError> failures;
  std::string written;
  int calls = 0;
  OutputQueue::Options options;
  options.write = [&](std::string_view text) {
    if (++calls == 1) return platform::SystemError{EPIPE};
    written += text;
    return platform::SystemError{};
  };
  options.dropNote = [](std::uint64_t) { return std::string("note\n"); };
  options.onWriteFailure = [&](platform::SystemError failure) { failures.push_back(failure); };
  OutputQueue queue(options);
  queue.push("lost\n");
  ASSERT_TRUE(queue.flush(in(10s)));
  queue.push("kept\n");
  ASSERT_TRUE(queue.flush(in(10s)));
  EXPECT_EQ(failures, std::vector<platform::SystemError>{{EPIPE}});
  EXPECT_EQ(written, "kept\n");
}

TEST(OutputQueue, EntriesFromManyThreadsAreWrittenWholeInEachThreadsOrder) {
  constexpr int threadCount = 8;
  constexpr int perThread = 300;
  Stream stream;
  OutputQueue queue(optionsFor(stream, 1 << 20));
  std::vector<std::thread> threads;
  for (int t = 0; t < threadCount; ++t) {
    threads.emplace_back([&queue, t] {
      for (int i = 0; i < perThread; ++i) {
        queue.push("thread " + std::to_string(t) + " entry " + std::to_string(i) + " " +
                   std::string(static_cast<std::size_t>(i % 50), 'x') + "\n");
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  ASSERT_TRUE(queue.flush(in(10s)));

  std::vector<int> next(threadCount, 0);
  const std::string text = stream.text();
  std::size_t start = 0;
  int entries = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    ASSERT_NE(end, std::string::npos);
    const std::string line = text.substr(start, end - start);
    int t = -1;
    int i = -1;
    ASSERT_EQ(std::sscanf(line.c_str(), "thread %d entry %d", &t, &i), 2) << line;
    ASSERT_TRUE(t >= 0 && t < threadCount) << line;
    EXPECT_EQ(i, next[t]) << line;
    next[t] = i + 1;
    EXPECT_TRUE(line.ends_with(" " + std::string(static_cast<std::size_t>(i % 50), 'x'))) << line;
    ++entries;
    start = end + 1;
  }
  EXPECT_EQ(entries, threadCount * perThread);
}

TEST(OutputQueue, EndsOnlyOnceWhatWasQueuedIsWritten) {
  Stream stream;
  {
    OutputQueue queue(optionsFor(stream, 1 << 20));
    for (int i = 0; i < 100; ++i) queue.push("x\n");
  }  // no flush: the destructor waits
  std::string expected;
  for (int i = 0; i < 100; ++i) expected += "x\n";
  EXPECT_EQ(stream.text(), expected);
}

}  // namespace
}  // namespace waymarrow
