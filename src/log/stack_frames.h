#pragma once
// The calling thread's stack, resolved to function names and source lines:
// the one part of stack_trace that differs by system (Boost.Stacktrace on
// Linux, libbacktrace reading the executable's DWARF on Windows).
#include <cstddef>
#include <string>
#include <vector>

namespace waymarrow {

struct ResolvedFrame {
  std::string name;  // empty when unknown
  std::string file;  // empty when unknown; then line is 0
  std::size_t line = 0;
};

// Innermost frame first, the unwinder's own frames included.
std::vector<ResolvedFrame> captureStackFrames();

}  // namespace waymarrow
