#include "file_setup.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

#include <cstring>
#include <memory>
#include <utility>

#include "platform/platform.h"

namespace waymarrow::test_support {

#if defined(_WIN32)

namespace {

std::wstring wide(const std::string& text) {
  const int size = static_cast<int>(text.size());
  const int count = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(count), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, out.data(), count);
  return out;
}

}  // namespace

std::string setEntryTime(const std::string& path, std::int64_t seconds, long nanoseconds) {
  // 100 ns ticks since 1601-01-01.
  const std::int64_t ticks = (seconds + 11'644'473'600) * 10'000'000 + nanoseconds / 100;
  if (ticks < 0) return "time before 1601";
  FILETIME time;
  time.dwLowDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(ticks) & 0xffffffffu);
  time.dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(ticks) >> 32);
  const HANDLE handle = ::CreateFileW(
      wide(path).c_str(), FILE_WRITE_ATTRIBUTES,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
      FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE)
    return platform::SystemError{static_cast<int>(::GetLastError())}.text();
  const bool set = ::SetFileTime(handle, nullptr, nullptr, &time) != 0;
  const int error = set ? 0 : static_cast<int>(::GetLastError());
  ::CloseHandle(handle);
  return set ? std::string() : platform::SystemError{error}.text();
}

std::string makeSymlink(const std::string&, const std::string&) {
  return "no symbolic links here";
}

std::string makeFifo(const std::string&) { return "no FIFOs here"; }

void releaseFifoReader(const std::string&) {}

SystemErrors systemErrors() {
  return {{ERROR_FILE_NOT_FOUND}, {ERROR_PATH_NOT_FOUND}, {ERROR_DIRECTORY}, {ERROR_INVALID_NAME}};
}

#else

std::string setEntryTime(const std::string& path, std::int64_t seconds, long nanoseconds) {
  const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), nanoseconds}};
  if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
    return std::strerror(errno);
  return {};
}

std::string makeSymlink(const std::string& target, const std::string& link) {
  if (::symlink(target.c_str(), link.c_str()) != 0) return std::strerror(errno);
  return {};
}

std::string makeFifo(const std::string& path) {
  if (::mkfifo(path.c_str(), 0600) != 0) return std::strerror(errno);
  return {};
}

void releaseFifoReader(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) ::close(fd);
}

SystemErrors systemErrors() { return {{ENOENT}, {ENOENT}, {ENOTDIR}, {EINVAL}}; }

#endif

platform::FileContent contentOf(std::string_view text) {
  if (text.empty()) return {};
  std::shared_ptr<char[]> buffer(new char[text.size()]);
  std::memcpy(buffer.get(), text.data(), text.size());
  return {std::move(buffer), text.size()};
}

}  // namespace waymarrow::test_support
