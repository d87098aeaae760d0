// The unwinder reads the same unwind tables on every system this builds for;
// libbacktrace (GCC's, which Linux ships and the Windows build compiles) reads
// the DWARF line tables of ELF and PE executables alike.
#include "platform/stack_frames.h"

#include <cxxabi.h>
#include <unwind.h>

#include <cstdlib>
#include <mutex>
#include <utility>

#include <backtrace.h>

#include "platform/platform.h"

namespace waymarrow::platform {

namespace {

struct Collected {
  std::vector<std::uintptr_t>* addresses;
  std::size_t limit;
  bool skippedOwn = false;
};

_Unwind_Reason_Code collectAddress(_Unwind_Context* context, void* data) {
  auto* collected = static_cast<Collected*>(data);
  // The first frame is stackReturnAddresses itself.
  if (!collected->skippedOwn) {
    collected->skippedOwn = true;
    return _URC_NO_REASON;
  }
  if (collected->addresses->size() >= collected->limit) return _URC_END_OF_STACK;
  int beforeInstruction = 0;
  std::uintptr_t address = _Unwind_GetIPInfo(context, &beforeInstruction);
  if (address == 0) return _URC_END_OF_STACK;
  // A frame interrupted by a signal gives the faulting instruction itself,
  // not a return address: one on, so that the resolver, which steps one
  // byte back, lands on it.
  if (beforeInstruction != 0) ++address;
  collected->addresses->push_back(address);
  return _URC_NO_REASON;
}

// Whether a frame is this unit's, should an unwinder report its own caller
// or the callback among the frames.
bool isCaptureFrame(const ResolvedFrame& frame) {
  return frame.file.ends_with("platform/stack_frames.cpp") ||
         frame.name.starts_with("waymarrow::platform::stackReturnAddresses");
}

struct Resolver {
  backtrace_state* state = nullptr;
  std::intptr_t slide = 0;
};

void ignoreError(void*, const char*, int) {}

// One resolver for the process: libbacktrace keeps what it has read of the
// debug information in it, and is not safe for concurrent use. Used only
// under resolverMutex().
Resolver& resolver() {
  static Resolver instance = [] {
    const ExecutableImage image = executableImage();
    static const std::string path = image.path;  // libbacktrace keeps the pointer
    // No path: libbacktrace finds the running executable itself.
    return Resolver{backtrace_create_state(path.empty() ? nullptr : path.c_str(), /*threaded=*/0,
                                           ignoreError, nullptr),
                    image.slide};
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
// last the function the others were inlined into: the frame is that last
// one, the function the address lies in, with its line.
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

// Not inlined: its own frame is the one skipped above.
[[gnu::noinline]] std::vector<std::uintptr_t> stackReturnAddresses(std::size_t limit) {
  std::vector<std::uintptr_t> addresses;
  addresses.reserve(limit < 64 ? limit : 64);
  Collected collected{&addresses, limit};
  _Unwind_Backtrace(collectAddress, &collected);
  return addresses;
}

std::vector<ResolvedFrame> resolveStackFrames(const std::vector<std::uintptr_t>& returnAddresses) {
  std::vector<ResolvedFrame> frames;
  const std::lock_guard<std::mutex> lock(resolverMutex());
  Resolver& r = resolver();
  if (r.state == nullptr) return frames;
  frames.reserve(returnAddresses.size());
  for (const std::uintptr_t address : returnAddresses) {
    if (address == 0) continue;
    // A captured address is where the call returns to; one byte back lies
    // inside the call itself, so the function and line are the caller's
    // even when the call is the function's last instruction. The debug
    // information names addresses at the base the executable was linked
    // for.
    const std::uintptr_t linked = address - 1 - static_cast<std::uintptr_t>(r.slide);
    ResolvedFrame frame;
    backtrace_pcinfo(r.state, linked, outermostLine, ignoreError, &frame);
    // The debug information may name a function only by its last part
    // ("TestBody"); the symbol table has its whole qualified name.
    std::string symbol;
    backtrace_syminfo(r.state, linked, symbolName, ignoreError, &symbol);
    if (!symbol.empty()) frame.name = std::move(symbol);
    if (frames.empty() && isCaptureFrame(frame)) continue;
    frames.push_back(std::move(frame));
  }
  return frames;
}

}  // namespace waymarrow::platform
