#pragma once
// What tests do to files beyond writing them, on either system: set an
// entry's own modification time, make a symbolic link, the system's errors
// for the failures tests cause, and bytes held as a file read holds them.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace waymarrow::test_support {

// Sets the entry's own modification time (a link's, not its target's).
// Returns "" or the system's reason for the failure.
std::string setEntryTime(const std::string& path, std::int64_t seconds, long nanoseconds);

#if defined(_WIN32)
inline constexpr bool testsRunOnWindows = true;
#else
inline constexpr bool testsRunOnWindows = false;
#endif

// What the file systems keep of a modification time: nanoseconds on Linux,
// 100 ns ticks on Windows.
inline constexpr long timeResolutionNanos = testsRunOnWindows ? 100 : 1;
inline constexpr long keptNanoseconds(long nanoseconds) {
  return nanoseconds / timeResolutionNanos * timeResolutionNanos;
}

// Whether two names that differ only in letter case name the same file (on
// Windows they do, on Linux they are two files).
inline constexpr bool namesIgnoreCase = testsRunOnWindows;

#if defined(_WIN32)
// Windows lets only an elevated process, or one in developer mode, make
// symbolic links, and Wine makes none.
inline constexpr bool canMakeSymlinks = false;
#else
inline constexpr bool canMakeSymlinks = true;
#endif
#define WAYMARROW_NEEDS_SYMLINKS()                                                    \
  if (!::waymarrow::test_support::canMakeSymlinks)                                    \
  GTEST_SKIP() << "not on Windows: the test needs a symbolic link, which Windows "    \
                  "lets only elevated processes make and Wine cannot make"

// Makes `link` a symbolic link to `target`; "" or the system's reason.
std::string makeSymlink(const std::string& target, const std::string& link);

// Windows has no FIFOs among its files (its named pipes live apart).
inline constexpr bool canMakeFifos = !testsRunOnWindows;

// Makes a FIFO at `path`; "" or the system's reason.
std::string makeFifo(const std::string& path);

// Opens the FIFO at `path` for writing, without waiting, and closes it: a
// reader waiting in its open for a writer goes on.
void releaseFifoReader(const std::string& path);

// The system's errors for what the tests provoke.
struct SystemErrors {
  platform::SystemError missingFile;    // open or stat of a file that is not there
  platform::SystemError missingFolder;  // listing a folder that is not there
  platform::SystemError notAFolder;     // listing a file as a folder
  platform::SystemError invalidPath;    // a path holding a NUL
};
SystemErrors systemErrors();

// `text` in a buffer of its own, as a file read gives it (none when empty).
platform::FileContent contentOf(std::string_view text);

}  // namespace waymarrow::test_support
