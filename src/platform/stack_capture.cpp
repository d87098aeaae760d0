// The calling thread's return addresses, by the compiler runtime's unwinder,
// which reads the same unwind tables on every system this builds for (the
// stack-trace readers name the addresses later).
#include <unwind.h>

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
  // not a return address: one on, so that the readers, which step one
  // byte back, land on it.
  if (beforeInstruction != 0) ++address;
  collected->addresses->push_back(address);
  return _URC_NO_REASON;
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

}  // namespace waymarrow::platform
