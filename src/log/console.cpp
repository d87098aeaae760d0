#include "log/console.h"

#include <cstdint>
#include <string>

#include "log/output_queue.h"
#include "platform/platform.h"
#include "service_name.h"

namespace waymarrow::console {

namespace {

// A line of the HTTP layer's own form.
std::string dropNote(std::uint64_t dropped) {
  return std::string(serviceName) + ": " + std::to_string(dropped) +
         " entries dropped: standard output was blocked\n";
}

// Made on first use and never destroyed: its writer may be inside a write
// that never returns, which nothing at exit may wait for.
OutputQueue& stdoutQueue() {
  static OutputQueue* const queue =
      new OutputQueue({.write = [](std::string_view text) { return platform::writeStdout(text); },
                       .dropNote = dropNote,
                       .onWriteFailure = {}});
  return *queue;
}

}  // namespace

void queueStdout(std::string_view entry) { stdoutQueue().push(entry); }

bool flushStdout(std::chrono::steady_clock::time_point deadline) {
  return stdoutQueue().flush(deadline);
}

}  // namespace waymarrow::console
