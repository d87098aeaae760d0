#pragma once
// The calling thread's stack as text, for the log's "stacktrace" member and
// the HTTP layer's note on a failed request.
#include <string>

namespace waymarrow {

// From the caller outward, one frame per entry, "name\n\tfile:line", joined
// by "\n". The logger's own frames are left out, so a logging call's trace
// starts at the function that logged. Safe to call from any thread.
std::string stackTraceText();

}  // namespace waymarrow
