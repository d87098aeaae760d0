#include "platform/platform.h"
#include "platform/system_codes.h"

#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>

namespace waymarrow::platform {

namespace {

// The system takes a path as a C string, which ends at the first NUL, so a
// path holding one would name another file: it is refused instead, as the
// system refuses other invalid arguments.
bool holdsNul(const std::string& path) { return path.find('\0') != std::string::npos; }

// Writes every byte of `data` to `fd`, resuming after partial writes and
// signal interruptions. Returns 0 or the failed write's errno.
int writeAll(int fd, std::string_view data) {
  const char* cursor = data.data();
  std::size_t left = data.size();
  while (left > 0) {
    const ssize_t written = ::write(fd, cursor, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    cursor += written;
    left -= static_cast<std::size_t>(written);
  }
  return 0;
}

}  // namespace

std::string systemCodeText(int code) {
  char buffer[256];
  // The GNU strerror_r may return a static string instead of filling buffer.
  const char* text = ::strerror_r(code, buffer, sizeof buffer);
  return text;
}

IoErrorKind systemCodeKind(int code) {
  if (code == ENOENT) return IoErrorKind::NotFound;
  if (code == ENOTDIR) return IoErrorKind::NotAFolder;
  return IoErrorKind::Other;
}

namespace {

// An open directory, closed when it goes out of scope.
class OpenDirectory {
 public:
  explicit OpenDirectory(const std::string& path) : path_(path) {
    if (holdsNul(path)) throw IoError("open", path, SystemError{EINVAL});
    dir_ = ::opendir(path.c_str());
    if (dir_ == nullptr) throw IoError("open", path, SystemError{errno});
  }
  ~OpenDirectory() { ::closedir(dir_); }
  OpenDirectory(const OpenDirectory&) = delete;
  OpenDirectory& operator=(const OpenDirectory&) = delete;

  // Every entry's name but "." and "..", in unsigned byte order, that
  // `keep` takes.
  template <typename Keep>
  std::vector<std::string> names(Keep keep) {
    std::vector<std::string> names;
    for (;;) {
      errno = 0;
      const dirent* entry = ::readdir(dir_);
      if (entry == nullptr) {
        if (errno != 0) throw IoError("readdirent", path_, SystemError{errno});
        break;
      }
      const std::string_view name = entry->d_name;
      if (name == "." || name == ".." || !keep(name)) continue;
      names.emplace_back(name);
    }
    // std::string compares through char_traits<char>, which orders bytes as
    // unsigned char.
    std::sort(names.begin(), names.end());
    return names;
  }

  int fd() const { return ::dirfd(dir_); }

 private:
  const std::string& path_;
  DIR* dir_ = nullptr;
};

// The time of the entry `name` relative to `dirFd`, not followed if it is a
// link. Returns 0 or errno.
int entryTimeAt(int dirFd, const char* name, FileTime& time) {
  struct stat info {};
  if (::fstatat(dirFd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  time = FileTime{static_cast<std::int64_t>(info.st_mtim.tv_sec),
                  static_cast<std::int64_t>(info.st_mtim.tv_nsec)};
  return 0;
}

}  // namespace

std::vector<std::string> listDirectory(const std::string& path) {
  return OpenDirectory(path).names([](std::string_view) { return true; });
}

std::vector<TimedEntry> listEntriesWithTimes(const std::string& path, std::string_view suffix) {
  OpenDirectory dir(path);
  std::vector<std::string> names = dir.names([suffix](std::string_view name) { return name.ends_with(suffix); });
  std::vector<TimedEntry> entries;
  entries.reserve(names.size());
  for (std::string& name : names) {
    FileTime modified;
    // The system takes no path of PATH_MAX bytes or more: an entry that
    // cannot be read by its whole path fails here as it does there, though
    // the open folder could reach it.
    const bool tooLong = path.size() + 1 + name.size() >= PATH_MAX;
    if (const int error = tooLong ? ENAMETOOLONG : entryTimeAt(dir.fd(), name.c_str(), modified))
      throw IoError("lstat", path + "/" + name, SystemError{error});
    entries.push_back({std::move(name), modified});
  }
  return entries;
}

OpenedFile::OpenedFile(const std::string& path) : path_(path) {
  if (holdsNul(path)) throw IoError("open", path, SystemError{EINVAL});
  int fd;
  // Without O_NONBLOCK the open of a FIFO waits for a writer, for ever if
  // none comes; for a regular file the flag changes nothing.
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) throw IoError("open", path, SystemError{errno});
  handle_ = static_cast<std::uintptr_t>(fd);
  open_ = true;
  // The type of what was opened, not of what the path named a moment
  // before: the entry may have been replaced in between. (The destructor
  // does not run for a constructor that throws.)
  struct stat info {};
  SystemError error;
  if (::fstat(fd, &info) != 0)
    error = SystemError{errno};
  else if (!S_ISREG(info.st_mode))
    error = notRegularFileError;
  else if (info.st_size < 0 || static_cast<std::uint64_t>(info.st_size) > maxWholeFileBytes)
    error = fileTooLargeError;
  if (error.failed()) {
    ::close(fd);
    throw IoError(error == fileTooLargeError ? "read" : "open", path, error);
  }
  size_ = static_cast<std::size_t>(info.st_size);
}

OpenedFile::~OpenedFile() {
  if (open_) ::close(static_cast<int>(handle_));
}

FileContent OpenedFile::readWhole() {
  FileContent content;
  if (size_ == 0) return content;
  const int fd = static_cast<int>(handle_);
  std::shared_ptr<char[]> buffer = std::make_shared_for_overwrite<char[]>(size_);
  std::size_t got = 0;
  while (got < size_) {
    const ssize_t count = ::read(fd, buffer.get() + got, size_ - got);
    if (count < 0) {
      if (errno == EINTR) continue;
      throw IoError("read", path_, SystemError{errno});
    }
    if (count == 0) break;
    got += static_cast<std::size_t>(count);
  }
  content.data = std::move(buffer);
  content.size = got;
  return content;
}

FileContent readWholeFile(const std::string& path) { return OpenedFile(path).readWhole(); }

SystemError writeFileWithMode(const std::string& path, std::string_view data, unsigned mode) {
  if (holdsNul(path)) return {EINVAL};
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, static_cast<mode_t>(mode));
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return {errno};
  const int written = writeAll(fd, data);
  // A failed close can be the write's own failure (a full disk over NFS).
  const int closed = ::close(fd) == 0 ? 0 : errno;
  return {written != 0 ? written : closed};
}

PathStatus pathStatus(const std::string& path) {
  if (holdsNul(path)) return {EntryKind::Other, {EINVAL}};
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return {EntryKind::Other, {errno}};
  if (S_ISDIR(info.st_mode)) return {EntryKind::Folder};
  if (S_ISREG(info.st_mode)) return {EntryKind::RegularFile};
  return {EntryKind::Other};
}

FolderPath workingFolder() {
  std::string path(256, '\0');
  for (;;) {
    if (::getcwd(path.data(), path.size()) != nullptr) {
      path.resize(std::strlen(path.c_str()));
      return {std::move(path)};
    }
    if (errno != ERANGE) return {"", {errno}};
    path.resize(path.size() * 2);
  }
}

bool stdoutIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

bool stderrIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

bool noColourRequested() {
  const char* value = ::getenv("NO_COLOR");
  return value != nullptr && value[0] != '\0';
}

std::size_t terminalColumns(StandardStream stream) {
  const int fd = stream == StandardStream::Output ? STDOUT_FILENO : STDERR_FILENO;
  struct winsize size {};
  if (::ioctl(fd, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

SystemError writeStdout(std::string_view data) { return {writeAll(STDOUT_FILENO, data)}; }

SystemError writeStderr(std::string_view data) { return {writeAll(STDERR_FILENO, data)}; }

std::string_view plainTextEditor() { return {}; }

SystemError setTcpKeepAlive(std::uintptr_t socketHandle, int idleSeconds, int intervalSeconds) {
  const int fd = static_cast<int>(socketHandle);
  const int on = 1;
  if (::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) != 0 ||
      ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idleSeconds, sizeof idleSeconds) != 0 ||
      ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &intervalSeconds, sizeof intervalSeconds) != 0)
    return {errno};
  return {};
}

bool isPassingNetworkError(SystemError error) {
  switch (error.code) {
    case EHOSTDOWN:
#ifdef ENONET
    case ENONET:
#endif
      return true;
    default:
      return false;
  }
}

SystemError setListenerAddressUse(std::uintptr_t socketHandle) {
  const int on = 1;
  if (::setsockopt(static_cast<int>(socketHandle), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0)
    return {errno};
  return {};
}

HostName hostName() {
  char buffer[256] = {};  // 64 bytes on Linux, 255 the most POSIX allows
  if (::gethostname(buffer, sizeof buffer - 1) != 0) return {{}, {errno}};
  return {std::string(buffer, ::strnlen(buffer, sizeof buffer - 1))};
}

SystemError raiseOpenFileLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return {errno};
  if (limit.rlim_cur >= limit.rlim_max) return {};
  limit.rlim_cur = limit.rlim_max;
  if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return {errno};
  return {};
}

std::optional<std::uint64_t> openFileLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
  return static_cast<std::uint64_t>(limit.rlim_cur);
}

void shutdownSocket(std::uintptr_t socketHandle) {
  (void)::shutdown(static_cast<int>(socketHandle), SHUT_RDWR);
}

bool shutdownWakesSocketWaits() { return true; }

SocketWait waitForSocket(std::uintptr_t socketHandle, bool forWriting, int timeoutMilliseconds) {
  pollfd entry{};
  entry.fd = static_cast<int>(socketHandle);
  entry.events = forWriting ? POLLOUT : POLLIN;
  const int ready = ::poll(&entry, 1, timeoutMilliseconds);
  if (ready > 0) return {};
  if (ready == 0) return {.outcome = SocketWait::TimedOut};
  if (errno == EINTR) return {};
  return {.outcome = SocketWait::Failed, .error = {errno}};
}

std::int64_t wallClockSeconds() {
  timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::int64_t>(now.tv_sec);
}

std::int64_t wallClockNanos() {
  timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

std::optional<LocalTime> localTime(std::int64_t unixSeconds) {
  const time_t seconds = static_cast<time_t>(unixSeconds);
  tm local {};
  if (::localtime_r(&seconds, &local) == nullptr) return std::nullopt;
  return LocalTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                   local.tm_hour,        local.tm_min,     local.tm_sec};
}

void keepRunningOnBrokenPipes() { ::signal(SIGPIPE, SIG_IGN); }

void tuneAllocator() {
#if defined(__GLIBC__)
  // A few arenas: enough that requests on several cores at once seldom
  // wait for one another's lock, few enough that memory freed by one
  // connection's request soon serves another's.
  ::mallopt(M_ARENA_MAX, 4);
  // Reply bodies and line buffers up to this size come from the heap rather
  // than a mapping of their own made and unmade on every request.
  ::mallopt(M_MMAP_THRESHOLD, 4 * 1024 * 1024);
  // Free memory at the top of a heap is given back only beyond this much.
  ::mallopt(M_TRIM_THRESHOLD, 4 * 1024 * 1024);
#endif
}

ExecutableImage executableImage() { return {}; }

void holdConsoleBeforeExit() {}

void endProcess(int status) { ::_exit(status); }

}  // namespace waymarrow::platform
