#pragma once
// Every call into the operating system: directory listing, file metadata,
// files opened read-only, the settings template, the terminal test and socket
// options. Errors come back as IoError with the operation, the path and the
// system's reason ("open /x/y: No such file or directory").
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace waymarrow::platform {

class IoError : public std::runtime_error {
 public:
  IoError(std::string_view op, std::string_view path, int errorNumber);
  int errorNumber() const { return errorNumber_; }

 private:
  int errorNumber_;
};

// The system's text for an error number.
std::string errorText(int errorNumber);

// A modification time at full resolution.
struct FileTime {
  std::int64_t seconds = 0;
  std::int64_t nanoseconds = 0;
  friend auto operator<=>(const FileTime&, const FileTime&) = default;
};

// Names of every entry of a directory (not "." or ".."), sorted by unsigned
// byte order. Throws IoError when the directory cannot be opened or read.
std::vector<std::string> listDirectory(const std::string& path);

// The entry's own modification time (a link's, not its target's).
// Throws IoError.
FileTime entryModificationTime(const std::string& path);

// A file opened read-only; closed when it goes out of scope.
class ReadOnlyFile {
 public:
  // Throws IoError("open", path, errno) when the file cannot be opened.
  explicit ReadOnlyFile(const std::string& path);
  ~ReadOnlyFile();
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

  // Reads up to `size` bytes; returns the count, 0 at end of file, -1 on a
  // read error (a directory opened read-only reads as an error).
  std::ptrdiff_t read(char* buffer, std::size_t size);

 private:
  int fd_ = -1;
};

// Creates or truncates `path` with permission bits `mode` (before the umask)
// and writes `data`. Returns false on any failure.
bool writeFileWithMode(const std::string& path, std::string_view data, unsigned mode);

// Whether standard output is a terminal.
bool stdoutIsTerminal();

// Writes all of `data` to standard output / standard error in as few system
// calls as it takes. Returns false on failure.
bool writeStdout(std::string_view data);
bool writeStderr(std::string_view data);

// TCP keep-alive on, with the idle time before the first probe and the
// interval between probes, on a connected socket.
void setTcpKeepAlive(int socketHandle, int idleSeconds, int intervalSeconds);

// Wall-clock time in nanoseconds since the Unix epoch.
std::int64_t wallClockNanos();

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

}  // namespace waymarrow::platform
