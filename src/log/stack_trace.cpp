#include "log/stack_trace.h"

#include <string>
#include <string_view>
#include <vector>

#include "log/stack_frames.h"

namespace waymarrow {

namespace {

// Whether a frame is the logger's own: by its source file, or by its name
// for the cases where the debug information gives no line for it (seen with
// the logger.h members emitted out of line in sanitizer builds).
bool isLoggerFrame(const ResolvedFrame& frame) {
  return frame.file.ends_with("log/logger.cpp") || frame.file.ends_with("log/logger.h") ||
         frame.file.ends_with("log/stack_trace.cpp") ||
         frame.file.find("log/stack_frames_") != std::string::npos ||
         frame.name.starts_with("waymarrow::Logger::") ||
         frame.name.starts_with("waymarrow::stackTraceText") ||
         frame.name.starts_with("waymarrow::captureStackFrames");
}

}  // namespace

// The calling thread's stack from the logging call outward, one frame per
// entry: "name\n\tfile:line", joined by "\n". The logger's own frames are
// recognised rather than counted, since inlining changes their number.
// Frames without source information (code from libraries built without debug
// information) are written as "name\n\t?:0", with "?" for a name that cannot
// be found either; the run of them at the bottom of the stack (thread and
// process start-up code) is left out.
std::string stackTraceText() {
  const std::vector<ResolvedFrame> frames = captureStackFrames();

  // Skip what comes before the logger's frames (the unwinder's own), then the
  // logger's frames themselves.
  std::size_t first = 0;
  while (first < frames.size() && !isLoggerFrame(frames[first])) ++first;
  if (first == frames.size()) first = 0;
  while (first < frames.size() && isLoggerFrame(frames[first])) ++first;
  std::size_t end = frames.size();
  while (end > first && frames[end - 1].file.empty()) --end;

  std::string text;
  for (std::size_t i = first; i < end; ++i) {
    const ResolvedFrame& frame = frames[i];
    if (i != first) text += '\n';
    text += frame.name.empty() ? std::string_view("?") : std::string_view(frame.name);
    text += "\n\t";
    if (frame.file.empty()) {
      text += "?:0";
    } else {
      text += frame.file;
      text += ':';
      text += std::to_string(frame.line);
    }
  }
  return text;
}

}  // namespace waymarrow
