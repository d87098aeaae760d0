#pragma once
// Every call into the operating system: directory listing, file metadata,
// files opened read-only, the settings template, the terminal test, the
// standard streams and socket options; one implementation per system
// (platform_posix.cpp, platform_windows.cpp), paths always UTF-8. Failures come
// back as one value, SystemError, or as IoError made from one, with the
// operation, the path and the system's reason ("open /x/y: No such file or
// directory").
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/stack_frames.h"

namespace waymarrow::platform {

// What went wrong, whatever the system's words for it: what a player is
// told to do depends on it.
enum class IoErrorKind {
  NotFound,        // no such file or folder
  NotAFolder,      // a folder was to be listed, and something else is there
  NotRegularFile,  // a file was to be read, and a folder, device or pipe is there
  TooLarge,        // more than maxWholeFileBytes
  Busy,            // no room for the file's bytes in time: other requests hold large files
  NotAnswering,    // the drive has not answered an earlier read of the file
  Other,           // any other reason: no permission, a failed read, ...
};

// Which of the service's inputs a failure is about. The platform cannot
// tell: the reader that asked for the file says (IoError::setInput).
enum class ServiceInput { Unknown, SaveFolder, SaveFile, SpoilerLog };

// A failed call into the system, as every call here returns or carries it
// (always under the name `error`): the system's own code (errno values on
// Linux, the system's error codes on Windows) or one of the service's own
// reasons below. Code 0 is no failure.
struct SystemError {
  int code = 0;
  bool failed() const { return code != 0; }
  // The system's words for the code, or the words of the service's own
  // reasons.
  std::string text() const;
  IoErrorKind kind() const;
  friend bool operator==(const SystemError&, const SystemError&) = default;
};

// Reasons that no system error names, as codes that no system uses.
inline constexpr SystemError notRegularFileError{-1};  // "not a regular file"
inline constexpr SystemError fileTooLargeError{-2};    // "file too large (limit 256 MiB)"
// "the service is busy reading large files for other requests"
inline constexpr SystemError busyReadingError{-3};
// "the drive is not answering (an earlier read of this file has not finished)"
inline constexpr SystemError driveNotAnsweringError{-4};

// The exception the readers raise for a failure that ends a request, made
// from the SystemError of the call that failed.
// It also keeps where it was raised: the return addresses of the raising
// thread's stack (see stackReturnAddresses), so that a note on the failure
// can name the code that failed rather than where it was caught. Capturing
// them costs a few microseconds, and failures are rare.
class IoError : public std::runtime_error {
 public:
  IoError(std::string_view op, std::string_view path, SystemError error);
  SystemError error() const { return error_; }
  IoErrorKind kind() const { return error_.kind(); }
  // The path as given; empty also when it could not be kept.
  const std::string& path() const;
  ServiceInput input() const { return input_; }
  void setInput(ServiceInput input) { input_ = input; }
  // Innermost first; empty when they could not be taken.
  const std::vector<std::uintptr_t>& raisedAt() const;
  // Whether this very failure was already written out for an earlier
  // request (a drive that goes on not answering): the request then ends
  // without a line of its own.
  bool alreadyNoted() const { return alreadyNoted_; }
  void markAlreadyNoted() { alreadyNoted_ = true; }

 private:
  struct Details {
    std::string path;
    std::vector<std::uintptr_t> raisedAt;
  };
  SystemError error_;
  ServiceInput input_ = ServiceInput::Unknown;
  bool alreadyNoted_ = false;
  // Shared, so that copying the exception cannot fail.
  std::shared_ptr<const Details> details_;
};

// A modification time at full resolution.
struct FileTime {
  std::int64_t seconds = 0;
  std::int64_t nanoseconds = 0;
  friend auto operator<=>(const FileTime&, const FileTime&) = default;
};

// Names of every entry of a directory (not "." or ".."), sorted by unsigned
// byte order. Throws IoError when the directory cannot be opened or read.
std::vector<std::string> listDirectory(const std::string& path);

// A directory entry and its own modification time (a link's, not its
// target's).
struct TimedEntry {
  std::string name;
  FileTime modified;
  friend bool operator==(const TimedEntry&, const TimedEntry&) = default;
};

// The entries of a directory whose names end in `suffix`, as listDirectory
// lists them, each with its own modification time as read by its path,
// path + "/" + name, in name order; the errors are theirs, the first entry
// in name order whose time cannot be read raising IoError "lstat" with that
// path. On Linux the times are read relative to the open directory, so the
// folder's path is walked once rather than once per entry.
std::vector<TimedEntry> listEntriesWithTimes(const std::string& path, std::string_view suffix);

// The largest file readWholeFile reads: far above any save or spoiler log,
// and small enough that a file that never ends (or a huge one named by
// mistake) cannot take the machine's memory.
inline constexpr std::size_t maxWholeFileBytes = std::size_t{256} << 20;

// A file's bytes, read whole.
struct FileContent {
  std::shared_ptr<const char[]> data;  // null when the file is empty
  std::size_t size = 0;
  std::string_view view() const { return {data.get(), size}; }
};

// A regular file (a link is followed) opened to be read whole: its size is
// known from the metadata of what was opened before any byte is read, so
// that room can be made for it first. The open never waits: a FIFO without
// a writer is refused like a folder or a device, as anything but a regular
// file is. The constructor throws IoError:
//   ("open", path, system error)         it cannot be opened;
//   ("open", path, notRegularFileError)  it is no regular file;
//   ("read", path, fileTooLargeError)    it holds more than
//                                        maxWholeFileBytes (nothing is read).
class OpenedFile {
 public:
  explicit OpenedFile(const std::string& path);
  // The same on every system: the handle changes hands, the moved-from
  // object closes nothing.
  OpenedFile(OpenedFile&& other) noexcept
      : path_(std::move(other.path_)),
        handle_(other.handle_),
        open_(std::exchange(other.open_, false)),
        size_(other.size_) {}
  OpenedFile& operator=(OpenedFile&&) = delete;
  ~OpenedFile();

  const std::string& path() const { return path_; }
  std::size_t size() const { return size_; }

  // The bytes, with one read sized by the metadata into a buffer that is not
  // zeroed first. Bytes appended since the open are left for the next
  // reading; a file that shrank gives what is left. Throws
  // IoError("read", path, system error) when a read fails.
  FileContent readWhole();

 private:
  std::string path_;
  std::uintptr_t handle_ = 0;  // the descriptor or HANDLE
  bool open_ = false;          // false once moved from
  std::size_t size_ = 0;
};

// OpenedFile(path).readWhole(), with the same errors.
FileContent readWholeFile(const std::string& path);

// Creates or truncates `path` with permission bits `mode` (before the umask)
// and writes `data`. Returns the failure of the step that failed, if any.
SystemError writeFileWithMode(const std::string& path, std::string_view data, unsigned mode);

// What a path names, links followed. `error` is failed() when the path could
// not be examined (of kind NotFound for one that does not exist), and then
// `kind` says nothing.
enum class EntryKind { Folder, RegularFile, Other };
struct PathStatus {
  EntryKind kind = EntryKind::Other;
  SystemError error{};
};
PathStatus pathStatus(const std::string& path);

// The absolute path of the working folder, or "" and the failure.
struct FolderPath {
  std::string path;
  SystemError error{};
};
FolderPath workingFolder();

// Whether standard output is a terminal (on Windows, a console). Only a
// question: the console's mode stays as it is.
bool stdoutIsTerminal();

// Whether standard error is a terminal (on Windows, a console).
bool stderrIsTerminal();

// Colours in text for a terminal, as the escape sequences that terminals
// take, written only where the stream is a terminal. On Linux they go out
// as they are; on Windows writeStdout and writeStderr turn them into the
// console's text attributes and write no escape codes (a console in its
// default mode shows them raw, as consoles before Windows 10 always do).
// Nothing else puts an escape character into text for a terminal: what the
// service shows there has its control characters escaped.
inline constexpr std::string_view terminalRed = "\x1b[31m";
inline constexpr std::string_view terminalGreen = "\x1b[32m";
inline constexpr std::string_view terminalYellow = "\x1b[33m";
inline constexpr std::string_view terminalPlain = "\x1b[0m";

// Whether the user asks programs not to colour what they write: the
// NO_COLOR environment variable is set and not empty (no-color.org).
bool noColourRequested();

enum class StandardStream { Output, Error };

// How many columns a line written to the stream may take on the terminal
// that shows it without the terminal breaking it itself: the window's
// width (on Windows one less, as the console moves on to the next line once
// the last column is written). 0 when the stream is no terminal or its
// width is unknown.
std::size_t terminalColumns(StandardStream stream);

// Writes all of `data` to standard output / standard error in as few system
// calls as it takes. Returns the failure of the write that failed, if any.
SystemError writeStdout(std::string_view data);
SystemError writeStderr(std::string_view data);

// What the system's own editor for plain text is called ("Notepad" on
// Windows), for telling a player how to open a file; empty where there is no
// one editor to name.
std::string_view plainTextEditor();

// TCP keep-alive on, with the idle time before the first probe and the
// interval between probes, on a connected socket.
// `socketHandle` is the socket's native handle, wide enough for a Windows
// SOCKET. Returns the failure of the option that failed, if any.
SystemError setTcpKeepAlive(std::uintptr_t socketHandle, int idleSeconds, int intervalSeconds);

// A failure to accept one connection that is not about the listener: on
// Linux the network errors that accept() passes on from the new connection
// and that Asio has no portable name for. (Asio's portable codes cover the
// rest, on every system.)
bool isPassingNetworkError(SystemError error);

// Lets a listening socket be bound again at once after a restart, while a
// second live listener on the port still fails with "address in use":
// SO_REUSEADDR on Linux; on Windows, where SO_REUSEADDR would let two
// processes share the port, exclusive address use. Call before bind.
// Returns the failure, if any.
SystemError setListenerAddressUse(std::uintptr_t socketHandle);

// This machine's host name as the system gives it: on Linux the kernel's
// ("gamepc", with a domain where the system is set up so), on Windows the
// DNS name, with the primary domain suffix when there is one. When it
// cannot be read, `name` is empty and `error` says why.
struct HostName {
  std::string name;
  SystemError error{};
};
HostName hostName();

// Raises the soft limit on open descriptors to the hard limit, as the soft
// one (commonly 1,024) is far below what a server holding one descriptor per
// connection may need. Windows has no such limit on sockets and file
// handles: nothing to do there. Call once at start-up. Returns the failure,
// if any.
SystemError raiseOpenFileLimit();

// The soft limit on open descriptors (after raiseOpenFileLimit, the hard
// one): nothing where the system has no such limit (Windows) or sets none.
std::optional<std::uint64_t> openFileLimit();

// Ends both directions of a connected socket without closing it, so that
// its next read sees the end of the stream (or fails). Safe while another
// thread waits on the socket; the socket must not have been closed.
void shutdownSocket(std::uintptr_t socketHandle);

// Whether shutdownSocket also wakes a thread waiting on the socket in
// waitForSocket: on Linux it does; under Wine it does not (and Windows does
// not promise it), so a wait that another thread may end is made there in
// short slices.
bool shutdownWakesSocketWaits();

// What waiting on a socket came to.
struct SocketWait {
  enum Outcome { Ready, TimedOut, Failed };
  Outcome outcome = Ready;
  SystemError error{};  // for Failed
};

// Waits until a connected socket can be read (or, with `forWriting`,
// written) without blocking, for at most `timeoutMilliseconds` (0: does not
// wait). Ready also when an error or the end of the stream is pending: the
// next read or write reports it. An interrupted wait returns Ready early, so
// the caller's next try waits again.
SocketWait waitForSocket(std::uintptr_t socketHandle, bool forWriting, int timeoutMilliseconds);

// Wall-clock time in nanoseconds since the Unix epoch (a 64-bit count that
// ends in April 2262).
std::int64_t wallClockNanos();

// Wall-clock time in whole seconds since the Unix epoch (before it:
// negative), for any time the system clock can be set to.
std::int64_t wallClockSeconds();

// A moment as the local calendar and clock show it.
struct LocalTime {
  int year = 0;
  int month = 0;  // 1..12
  int day = 0;    // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;  // 0..60
};

// `unixSeconds` in the system's local time zone; nothing when the system
// cannot convert it.
std::optional<LocalTime> localTime(std::int64_t unixSeconds);

// Makes a write to a pipe whose reader has gone (stdout or stderr piped into
// a program that has ended) fail with an error instead of ending the process
// with a signal. Call once at start-up.
void keepRunningOnBrokenPipes();

// Sets the C library's allocator up for this server, where each connection
// has a thread and each request allocates and frees a few hundred KiB: all
// threads share a few arenas (by default each thread may get one of its
// own, up to eight per core, each keeping what its requests freed), and
// freed memory is kept for the next request instead of being handed back
// and faulted in again. Call once at start-up, before serving.
void tuneAllocator();

// Where the running executable's debug information is and how far the
// system moved the executable from the base address it was linked for
// (Windows loads it at a randomised address): a code address minus `slide`
// is the address the debug information names. Linux needs neither:
// libbacktrace finds both itself (empty path, slide 0).
struct ExecutableImage {
  std::string path;
  std::intptr_t slide = 0;
};
ExecutableImage executableImage();

// Call when the process is about to end. On Windows, when this process is
// the only one attached to its console (it was started from Explorer, and
// the console window closes with it), it says "Press Enter to close this
// window." on the console and waits for Enter, so the reason it ends can be
// read. Started from a console or a script, or with standard input
// redirected, and on Linux, it returns at once. The wait ends with a
// press of Enter that comes once the prompt shows; keys pressed before it
// are dropped.
void holdConsoleBeforeExit();

// Ends the process at once with `status`: no static destructors, no atexit
// handlers, no unloading of libraries, and no flushing of the C streams
// (nothing writes through them). Threads that may still run, such as the
// standard streams' writers, stop where they are instead of racing objects
// that a normal exit would destroy under them.
[[noreturn]] void endProcess(int status);

}  // namespace waymarrow::platform
