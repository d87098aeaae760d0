#pragma once
// The process's standard output and standard error as the service writes
// them: every entry goes through a bounded queue per stream that a writer
// thread of its own drains (log/output_queue.h), so no request ever waits on
// a console that stopped taking output or on a pipe nobody reads. Like the
// logger, the two queues are the process's own, made on first use.
#include <chrono>
#include <string_view>

namespace waymarrow::console {

// Queue one whole entry (or several lines that belong together), ended by
// its line feed.
void writeStdout(std::string_view entry);
void writeStderr(std::string_view entry);

// Waits until what both streams were given has been written, for at most
// `limit`: before the process ends, and before serving starts, so that the
// start-up lines come first. False when time ran out.
bool flush(std::chrono::milliseconds limit);

// What flush() waits for at most at start-up and where the process is about
// to end: long enough for any stream that takes output at all.
inline constexpr std::chrono::milliseconds flushLimit{2000};

}  // namespace waymarrow::console
