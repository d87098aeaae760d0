#pragma once
// Stack traces as text: the calling thread's, for the log's "stacktrace"
// member and the HTTP layer's note on a failed request, or the one a failure
// took where it was raised (platform::IoError::raisedAt).
#include <cstdint>
#include <string>
#include <vector>

#include "platform/stack_frames.h"

namespace waymarrow {

using platform::ResolvedFrame;

// The calling thread's stack from the caller outward. The logger's own
// frames are left out, so a logging call's trace starts at the function
// that logged. Safe to call from any thread.
std::vector<ResolvedFrame> callerStackFrames();

// A stack captured where a failure was raised, from the code that raised
// it outward (the capture's own frames left out).
std::vector<ResolvedFrame> raisedStackFrames(const std::vector<std::uintptr_t>& returnAddresses);

// Called while an exception is being handled: where it was raised when it
// carries that (an IoError), or else the calling thread's stack.
std::vector<ResolvedFrame> handledFailureFrames();

// One frame per entry, "name\n\tfile:line", joined by "\n" (no line feed at
// the end).
std::string stackTraceText(const std::vector<ResolvedFrame>& frames);
// Of callerStackFrames().
std::string stackTraceText();

// For people: only the frames of the service's own source files, one line
// each, "    at readSpoilerLog() (readers/input_files.cpp:LINE)\n": the name
// without the service's namespace and argument types, the path from the
// source tree's src/ folder on.
std::string ownFramesText(const std::vector<ResolvedFrame>& frames);

// The path of a source file from the service's src/ folder on
// ("readers/save.cpp"), or empty when the file is not one of the service's.
std::string ownSourcePath(const std::string& file);

}  // namespace waymarrow
