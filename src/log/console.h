#pragma once
// The process's standard output as the service writes it: every entry goes
// through a bounded queue that a writer thread of its own drains
// (log/output_queue.h), so no request ever waits on a console that stopped
// taking output or on a pipe nobody reads. The queue is the process's own,
// made on first use. (The log's standard error has a queue of its own, which
// the logger keeps.)
#include <chrono>
#include <string_view>

namespace waymarrow::console {

// Queues one whole entry (or several lines that belong together), ended by
// its line feed; it is written later, on the queue's thread. On a terminal
// its lines are first broken to fit the window's width as it is now.
void queueStdout(std::string_view entry);

// Whether what goes to standard output may be in colour (platform.h's
// colour sequences): it is a terminal, and the user does not ask for none.
bool stdoutInColour();

// Waits until what was queued so far has been written, until `deadline`
// at most. False when time ran out.
bool flushStdout(std::chrono::steady_clock::time_point deadline);

}  // namespace waymarrow::console
