#pragma once
// Return addresses of a stack resolved to function names and source lines:
// the one part of stack_trace that differs by system (Boost.Stacktrace on
// Linux, libbacktrace reading the executable's DWARF on Windows).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace waymarrow {

struct ResolvedFrame {
  std::string name;  // empty when unknown
  std::string file;  // empty when unknown; then line is 0
  std::size_t line = 0;
};

// One frame per address of platform::stackReturnAddresses, in its order.
// Safe to call from any thread.
std::vector<ResolvedFrame> resolveStackFrames(const std::vector<std::uintptr_t>& returnAddresses);

}  // namespace waymarrow
