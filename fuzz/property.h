#pragma once
// Property checks for the fuzz targets. A broken property is reported the way
// a sanitizer finding is and the process aborts, so libFuzzer keeps the input
// as a crash file and the replay driver fails.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

// Present when a sanitizer runtime is linked in; null otherwise.
extern "C" void __sanitizer_report_error_summary(const char* summary) __attribute__((weak));
extern "C" void __sanitizer_print_stack_trace() __attribute__((weak));

namespace waymarrow::fuzz {

[[noreturn]] inline void fail(std::string_view what) {
  std::string text = "waymarrow fuzz property broken: ";
  text.append(what);
  // Run with -close_fd_mask=2, libFuzzer points fd 2 at /dev/null (that is
  // where the service's log goes) and keeps the sanitizer's report descriptor
  // for its own output, so a message written there stays visible.
  if (__sanitizer_report_error_summary != nullptr) {
    if (__sanitizer_print_stack_trace != nullptr) __sanitizer_print_stack_trace();
    __sanitizer_report_error_summary(text.c_str());
  } else {
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
  }
  std::abort();
}

inline void check(bool ok, std::string_view what) {
  if (!ok) fail(what);
}

// The same with the context in front ("Debug.Seed: ..."); the message is only
// put together when the property is broken, as checks run millions of times.
inline void check(bool ok, std::string_view context, std::string_view what) {
  if (!ok) {
    std::string text(context);
    text += ": ";
    text.append(what);
    fail(text);
  }
}

}  // namespace waymarrow::fuzz
