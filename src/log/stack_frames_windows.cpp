// Stack frames on Windows: libbacktrace (built from GCC's sources) reads the
// executable's DWARF line tables. Its reader takes addresses at
// the base the executable was linked for, so each captured address is moved
// back by the distance the system loaded the executable away from it.
#include "log/stack_frames.h"

#include <cxxabi.h>

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <utility>

#include <backtrace.h>

#include "platform/platform.h"

namespace waymarrow {

namespace {

struct Resolver {
  backtrace_state* state = nullptr;
  std::intptr_t slide = 0;
};

void ignoreError(void*, const char*, int) {}

// One resolver for the process: libbacktrace keeps what it has read of the
// debug information in it. Used only under resolverMutex().
Resolver& resolver() {
  static Resolver instance = [] {
    const platform::ExecutableImage image = platform::executableImage();
    Resolver r;
    r.slide = image.slide;
    if (!image.path.empty()) {
      static const std::string path = image.path;  // libbacktrace keeps the pointer
      r.state = backtrace_create_state(path.c_str(), /*threaded=*/0, ignoreError, nullptr);
    }
    return r;
  }();
  return instance;
}

std::mutex& resolverMutex() {
  static std::mutex mutex;
  return mutex;
}

std::string demangled(const char* name) {
  if (name == nullptr) return {};
  int status = 0;
  char* readable = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  if (status != 0 || readable == nullptr) return name;
  std::string text(readable);
  std::free(readable);
  return text;
}

// Called once per function at an address, innermost inlined call first and
// last the function the others were inlined into: as on Linux, the frame is
// that last one, the function the address lies in, with its line.
int outermostLine(void* data, std::uintptr_t, const char* file, int line, const char* function) {
  auto* frame = static_cast<ResolvedFrame*>(data);
  if (function != nullptr) frame->name = demangled(function);
  if (file != nullptr) {
    frame->file = file;
    frame->line = line > 0 ? static_cast<std::size_t>(line) : 0;
  }
  return 0;
}

void symbolName(void* data, std::uintptr_t, const char* symbol, std::uintptr_t, std::uintptr_t) {
  if (symbol != nullptr) *static_cast<std::string*>(data) = demangled(symbol);
}

}  // namespace

std::vector<ResolvedFrame> resolveStackFrames(const std::vector<std::uintptr_t>& returnAddresses) {
  std::vector<ResolvedFrame> frames;
  const std::lock_guard<std::mutex> lock(resolverMutex());
  Resolver& r = resolver();
  if (r.state == nullptr) return frames;
  frames.reserve(returnAddresses.size());
  for (const std::uintptr_t address : returnAddresses) {
    if (address == 0) continue;
    // A captured address is where the call returns to; one byte back lies
    // inside the call itself.
    const std::uintptr_t linked = address - 1 - static_cast<std::uintptr_t>(r.slide);
    ResolvedFrame& frame = frames.emplace_back();
    backtrace_pcinfo(r.state, linked, outermostLine, ignoreError, &frame);
    // The debug information may name a function only by its last part
    // ("TestBody"); the symbol table has its whole qualified name.
    std::string symbol;
    backtrace_syminfo(r.state, linked, symbolName, ignoreError, &symbol);
    if (!symbol.empty()) frame.name = std::move(symbol);
  }
  return frames;
}

}  // namespace waymarrow
