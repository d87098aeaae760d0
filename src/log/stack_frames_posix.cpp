// Boost.Stacktrace's libbacktrace back end keeps its resolver state per thread
// by default: every connection thread that logs an error would load the
// executable's debug information again and leak it when the thread ends. The
// build defines BOOST_STACKTRACE_BACKTRACE_FORCE_STATIC for one process-wide
// state instead, which is only used under stackMutex() below. This file is the
// only user of Boost.Stacktrace.
#include "log/stack_frames.h"

#include <cstdint>
#include <mutex>

#include <boost/stacktrace.hpp>

namespace waymarrow {

namespace {

// Guards the process-wide resolver state of Boost.Stacktrace, which is not
// safe for concurrent use.
std::mutex& stackMutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

std::vector<ResolvedFrame> resolveStackFrames(const std::vector<std::uintptr_t>& returnAddresses) {
  std::vector<ResolvedFrame> frames;
  frames.reserve(returnAddresses.size());
  const std::lock_guard<std::mutex> lock(stackMutex());
  for (const std::uintptr_t address : returnAddresses) {
    if (address == 0) continue;
    // A captured address is where the call returns to; one byte back lies
    // inside the call itself, so the function and line are the caller's
    // even when the call is the function's last instruction.
    const boost::stacktrace::frame frame(reinterpret_cast<const void*>(address - 1));
    ResolvedFrame& resolved = frames.emplace_back();
    resolved.file = frame.source_file();
    if (!resolved.file.empty()) resolved.line = frame.source_line();
    resolved.name = frame.name();
  }
  return frames;
}

}  // namespace waymarrow
