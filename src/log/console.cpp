#include "log/console.h"

#include <cstdint>
#include <string>

#include "log/logger.h"
#include "log/output_queue.h"
#include "platform/platform.h"
#include "service_name.h"

namespace waymarrow::console {

namespace {

// On stdout, a line of the HTTP layer's own form.
std::string stdoutDropNote(std::uint64_t dropped) {
  return std::string(serviceName) + ": " + std::to_string(dropped) +
         " entries dropped: standard output was blocked\n";
}

// On stderr, an entry of the log's form (JSON, or a line for people).
std::string stderrDropNote(std::uint64_t dropped) {
  return logger.entryText(LogLevel::Warn, "Log entries dropped: standard error was blocked",
                          {intField("dropped", static_cast<std::int64_t>(dropped))});
}

struct Streams {
  OutputQueue out{{.write = [](std::string_view text) { return platform::writeStdout(text); },
                   .dropNote = stdoutDropNote,
                   .onWriteFailure = {}}};
  OutputQueue err{{.write = [](std::string_view text) { return platform::writeStderr(text); },
                   .dropNote = stderrDropNote,
                   .onWriteFailure = [](int failure) { logger.noteWriteFailure(failure); }}};
};

// Made on first use and never destroyed: a writer may be inside a write
// that never returns, which nothing at exit may wait for.
Streams& streams() {
  static Streams* const instance = new Streams;
  return *instance;
}

}  // namespace

void writeStdout(std::string_view entry) { streams().out.push(entry); }

void writeStderr(std::string_view entry) { streams().err.push(entry); }

bool flush(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  Streams& s = streams();
  const bool out = s.out.flush(deadline);
  const bool err = s.err.flush(deadline);
  return out && err;
}

}  // namespace waymarrow::console
