#include "log/stack_trace.h"

#include <exception>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace waymarrow {

namespace {

// Whether a frame is the logger's own: by its source file, or by its name
// for the cases where the debug information gives no line for it (seen with
// the logger.h members emitted out of line in sanitizer builds).
bool isLoggerFrame(const ResolvedFrame& frame) {
  return frame.file.ends_with("log/logger.cpp") || frame.file.ends_with("log/logger.h") ||
         frame.file.ends_with("log/stack_trace.cpp") ||
         frame.name.starts_with("waymarrow::Logger::") ||
         frame.name.starts_with("waymarrow::stackTraceText") ||
         frame.name.starts_with("waymarrow::callerStackFrames") ||
         frame.name.starts_with("waymarrow::handledFailureFrames");
}

// Whether a frame is the IoError constructor that captured where it is
// raised (the capture's own frames are left out as they are resolved).
bool isCaptureFrame(const ResolvedFrame& frame) {
  return frame.file.ends_with("platform/io_error.cpp") ||
         frame.name.starts_with("waymarrow::platform::IoError::IoError");
}

// Frames without source information (code from libraries built without
// debug information) at the bottom of the stack are thread and process
// start-up code: left out.
void dropStartupFrames(std::vector<ResolvedFrame>& frames) {
  while (!frames.empty() && frames.back().file.empty()) frames.pop_back();
}

// Where the service's sources are, as the debug information names them:
// this file's own path up to and including its "src/" (a build that maps
// source paths maps this name the same way).
std::string_view sourceRoot() {
  static constexpr std::string_view self = std::source_location::current().file_name();
  static constexpr std::string_view tail = "log/stack_trace.cpp";
  return self.ends_with(tail) ? self.substr(0, self.size() - tail.size()) : std::string_view();
}

// A function's name as people read it: without the service's namespace or
// anonymous ones, with empty parentheses for the argument lists, and
// without the compiler's note on a part split off ("[clone .cold]").
std::string shortName(std::string_view name) {
  if (const std::size_t clone = name.find(" [clone "); clone != std::string_view::npos)
    name = name.substr(0, clone);
  if (name.starts_with("waymarrow::")) name.remove_prefix(std::string_view("waymarrow::").size());
  static constexpr std::string_view anonymous = "(anonymous namespace)::";
  std::string text;
  int depth = 0;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (depth == 0 && name.substr(i).starts_with(anonymous)) {
      i += anonymous.size() - 1;
      continue;
    }
    const char c = name[i];
    if (c == ')') --depth;
    if (depth == 0) text += c;
    if (c == '(') ++depth;
  }
  return text;
}

}  // namespace

// The logger's frames are recognised rather than counted, since inlining
// changes their number.
std::vector<ResolvedFrame> callerStackFrames() {
  std::vector<ResolvedFrame> frames = platform::resolveStackFrames(platform::stackReturnAddresses());
  // Skip what comes before the logger's frames (the unwinder's own), then
  // the logger's frames themselves.
  std::size_t first = 0;
  while (first < frames.size() && !isLoggerFrame(frames[first])) ++first;
  if (first == frames.size()) first = 0;
  while (first < frames.size() && isLoggerFrame(frames[first])) ++first;
  frames.erase(frames.begin(), frames.begin() + static_cast<std::ptrdiff_t>(first));
  dropStartupFrames(frames);
  return frames;
}

std::vector<ResolvedFrame> raisedStackFrames(const std::vector<std::uintptr_t>& returnAddresses) {
  std::vector<ResolvedFrame> frames = platform::resolveStackFrames(returnAddresses);
  std::size_t first = 0;
  while (first < frames.size() && isCaptureFrame(frames[first])) ++first;
  frames.erase(frames.begin(), frames.begin() + static_cast<std::ptrdiff_t>(first));
  dropStartupFrames(frames);
  return frames;
}

std::vector<ResolvedFrame> handledFailureFrames() {
  if (const std::exception_ptr current = std::current_exception()) {
    try {
      std::rethrow_exception(current);
    } catch (const platform::IoError& failure) {
      if (!failure.raisedAt().empty()) return raisedStackFrames(failure.raisedAt());
    } catch (...) {
    }
  }
  return callerStackFrames();
}

// Frames without source information are written as "name\n\t?:0", with "?"
// for a name that cannot be found either.
std::string stackTraceText(const std::vector<ResolvedFrame>& frames) {
  std::string text;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const ResolvedFrame& frame = frames[i];
    if (i != 0) text += '\n';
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

std::string stackTraceText() { return stackTraceText(callerStackFrames()); }

std::string ownSourcePath(const std::string& file) {
  const std::string_view root = sourceRoot();
  if (root.empty() || !std::string_view(file).starts_with(root) || file.size() == root.size())
    return {};
  return file.substr(root.size());
}

std::string ownFramesText(const std::vector<ResolvedFrame>& frames) {
  std::string text;
  for (const ResolvedFrame& frame : frames) {
    const std::string path = ownSourcePath(frame.file);
    if (path.empty()) continue;
    text += "    at ";
    text += frame.name.empty() ? std::string("?") : shortName(frame.name);
    text += " (";
    text += path;
    text += ':';
    text += std::to_string(frame.line);
    text += ")\n";
  }
  return text;
}

}  // namespace waymarrow
