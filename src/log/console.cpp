#include "log/console.h"

#include <cstdint>
#include <string>

#include "log/line_wrap.h"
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

// Whether standard output is a terminal: asked once, as it stays one.
bool stdoutIsTerminal() {
  static const bool terminal = platform::stdoutIsTerminal();
  return terminal;
}

}  // namespace

void queueStdout(std::string_view entry) {
  const std::size_t columns =
      stdoutIsTerminal() ? platform::terminalColumns(platform::StandardStream::Output) : 0;
  if (columns == 0) {
    stdoutQueue().push(entry);
  } else {
    stdoutQueue().push(wrapLines(entry, columns));
  }
}

bool stdoutInColour() {
  static const bool colour = stdoutIsTerminal() && !platform::noColourRequested();
  return colour;
}

bool flushStdout(std::chrono::steady_clock::time_point deadline) {
  return stdoutQueue().flush(deadline);
}

}  // namespace waymarrow::console
