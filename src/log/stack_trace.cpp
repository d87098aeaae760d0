// Boost.Stacktrace's libbacktrace back end keeps its resolver state per thread
// by default: every connection thread that logs an error would load the
// executable's debug information again and leak it when the thread ends. The
// build defines BOOST_STACKTRACE_BACKTRACE_FORCE_STATIC for one process-wide
// state instead, which is only used under stackMutex() below. This file is the
// only user of Boost.Stacktrace.
#include "log/stack_trace.h"

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <boost/stacktrace.hpp>

namespace waymarrow {

namespace {

// Guards the process-wide resolver state of Boost.Stacktrace, which is not
// safe for concurrent use; every logger shares it.
std::mutex& stackMutex() {
  static std::mutex mutex;
  return mutex;
}

struct ResolvedFrame {
  std::string name;
  std::string file;
  std::size_t line = 0;
};

// Whether a frame is the logger's own: by its source file, or by its name
// for the cases where the debug information gives no line for it (seen with
// the logger.h members emitted out of line in sanitizer builds).
bool isLoggerFrame(const ResolvedFrame& frame) {
  return frame.file.ends_with("log/logger.cpp") || frame.file.ends_with("log/logger.h") ||
         frame.file.ends_with("log/stack_trace.cpp") ||
         frame.name.starts_with("waymarrow::Logger::") ||
         frame.name.starts_with("waymarrow::stackTraceText");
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
  const boost::stacktrace::stacktrace trace;
  std::vector<ResolvedFrame> frames;
  frames.reserve(trace.size());
  {
    const std::lock_guard<std::mutex> lock(stackMutex());
    for (const boost::stacktrace::frame& captured : trace) {
      if (captured.address() == nullptr) continue;
      // A captured address is where the call returns to; one byte back lies
      // inside the call itself, so the function and line are the caller's
      // even when the call is the function's last instruction.
      const boost::stacktrace::frame frame(static_cast<const void*>(
          static_cast<const char*>(static_cast<const void*>(captured.address())) - 1));
      ResolvedFrame& resolved = frames.emplace_back();
      resolved.file = frame.source_file();
      if (!resolved.file.empty()) resolved.line = frame.source_line();
      resolved.name = frame.name();
    }
  }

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
