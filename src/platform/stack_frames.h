#pragma once
// The calling thread's stack, taken as return addresses where a failure is
// raised or an entry logged, and named later, when a trace is written: the
// function, source file and line of each. Both halves reach below the
// language (the compiler runtime's unwinder, the executable's own debug
// information through libbacktrace), the same way on every system.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace waymarrow::platform {

// The return addresses of the calling thread's stack, innermost first (the
// first lies in this function's caller), at most `limit` of them. Cheap
// enough for every failure: naming them is left to resolveStackFrames.
std::vector<std::uintptr_t> stackReturnAddresses(std::size_t limit = 128);

struct ResolvedFrame {
  std::string name;  // empty when unknown
  std::string file;  // empty when unknown; then line is 0
  std::size_t line = 0;
};

// One frame per address of stackReturnAddresses, in its order, but for any
// frames of this unit's own at the top. Safe to call from any thread.
std::vector<ResolvedFrame> resolveStackFrames(const std::vector<std::uintptr_t>& returnAddresses);

}  // namespace waymarrow::platform
