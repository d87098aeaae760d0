// The Windows implementation of the platform unit. Paths come in as UTF-8
// and every file and folder call goes through the wide (UTF-16) API, so
// names work whatever the system's code page. Files and the standard streams
// are raw handles: no text-mode translation of line ends or Ctrl-Z.
#include "platform/platform.h"
#include "platform/system_codes.h"

#include <winsock2.h>
#include <windows.h>
#include <mstcpip.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <ctime>
#include <mutex>
#include <utility>

namespace waymarrow::platform {

namespace {

// Between the FILETIME epoch (1601-01-01) and the Unix epoch, in 100 ns ticks.
constexpr std::int64_t unixEpochTicks = 116'444'736'000'000'000;
constexpr std::int64_t ticksPerSecond = 10'000'000;

int lastError() { return static_cast<int>(::GetLastError()); }

// UTF-8 to UTF-16; false (with the system's error) for bytes that are not
// UTF-8, which no Windows name can hold.
bool toWide(std::string_view text, std::wstring& wide, int& error) {
  wide.clear();
  if (text.empty()) return true;
  // The system takes a path as a C string, which ends at the first NUL, so
  // a path holding one would name another file: it is refused instead.
  if (text.find('\0') != std::string_view::npos) {
    error = ERROR_INVALID_NAME;
    return false;
  }
  if (text.size() > INT_MAX) {
    error = ERROR_FILENAME_EXCED_RANGE;
    return false;
  }
  const int size = static_cast<int>(text.size());
  const int count =
      ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
  if (count <= 0) {
    error = lastError();
    return false;
  }
  wide.resize(static_cast<std::size_t>(count));
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, wide.data(), count);
  return true;
}

bool isSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// The extended-length form of an absolute path ("\\?\C:\...", and
// "\\?\UNC\server\share\..." for a share), which the wide calls take
// beyond MAX_PATH (260) without the system's long-path setting or a
// manifest: a player's save folder can lie deeper than that. The system
// takes such a path as it is, so it is first cleaned as the system would
// clean the plain form (GetFullPathNameW: / becomes \, "." and ".." go, as
// do a name's trailing dots and spaces) and then names the same file.
// Relative paths, and paths already in a device or extended form, stay as
// they are; so does a path the system cannot make whole, which then fails
// as it would have.
std::wstring extendedLength(std::wstring path) {
  const bool drive = path.size() >= 3 && path[1] == L':' && isSeparator(path[2]) &&
                     ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z'));
  const bool share = path.size() >= 3 && isSeparator(path[0]) && isSeparator(path[1]) &&
                     !isSeparator(path[2]) &&
                     !((path[2] == L'?' || path[2] == L'.') && (path.size() == 3 || isSeparator(path[3])));
  if (!drive && !share) return path;
  const DWORD size = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (size == 0) return path;
  std::wstring full(size, L'\0');
  const DWORD length = ::GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
  if (length == 0 || length >= size) return path;
  full.resize(length);
  // A device name ("C:\\x\\NUL") comes back in the device form.
  if (full.starts_with(L"\\\\.\\") || full.starts_with(L"\\\\?\\")) return full;
  if (share) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

std::wstring widePath(std::string_view op, const std::string& path) {
  std::wstring wide;
  int error = 0;
  if (!toWide(path, wide, error)) throw IoError(op, path, SystemError{error});
  return extendedLength(std::move(wide));
}

// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string toUtf8(const wchar_t* text, int length) {
  if (length <= 0) return {};
  const int count = ::WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  if (count <= 0) return {};
  std::string out(static_cast<std::size_t>(count), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), count, nullptr, nullptr);
  return out;
}

FileTime fromFileTime(const FILETIME& time) {
  const std::int64_t ticks =
      static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) |
                                time.dwLowDateTime) -
      unixEpochTicks;
  std::int64_t seconds = ticks / ticksPerSecond;
  std::int64_t rest = ticks % ticksPerSecond;
  if (rest < 0) {
    rest += ticksPerSecond;
    --seconds;
  }
  return FileTime{seconds, rest * 100};
}

// Returns 0 or the failed write's error.
int writeAll(HANDLE handle, std::string_view data) {
  const char* cursor = data.data();
  std::size_t left = data.size();
  while (left > 0) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(left, 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(handle, cursor, chunk, &written, nullptr)) return lastError();
    cursor += written;
    left -= written;
  }
  return 0;
}

// A console shows UTF-8 faithfully only as UTF-16 through WriteConsoleW,
// whatever its code page.
int writeConsoleText(HANDLE handle, std::string_view text) {
  if (text.empty()) return 0;
  if (text.size() > INT_MAX) return ERROR_INVALID_PARAMETER;
  const int size = static_cast<int>(text.size());
  const int count = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  if (count <= 0) return lastError();
  std::wstring wide(static_cast<std::size_t>(count), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), count);
  const wchar_t* cursor = wide.data();
  DWORD left = static_cast<DWORD>(wide.size());
  while (left > 0) {
    DWORD written = 0;
    if (!::WriteConsoleW(handle, cursor, left, &written, nullptr)) return lastError();
    if (written == 0) return ERROR_WRITE_FAULT;
    cursor += written;
    left -= written;
  }
  return 0;
}

// The console's attributes for the parameters of a colour sequence ("31",
// "0"; platform.h names the ones used) over `plain`, the attributes the
// console had: the foreground replaced, the background kept. Bright
// colours, which read on the console's dark blue or black alike.
WORD consoleColour(std::string_view parameters, WORD plain) {
  constexpr WORD foreground = FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE | FOREGROUND_INTENSITY;
  const WORD background = plain & static_cast<WORD>(~foreground);
  if (parameters == "31") return background | FOREGROUND_RED | FOREGROUND_INTENSITY;
  if (parameters == "32") return background | FOREGROUND_GREEN | FOREGROUND_INTENSITY;
  if (parameters == "33") return background | FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_INTENSITY;
  return plain;
}

// Text for a terminal onto a console: its colour sequences become the
// console's text attributes, so no escape code reaches the console, and
// the console is left in the colours it had.
int writeConsole(HANDLE handle, std::string_view data) {
  // The attributes belong to the console, which standard output and
  // standard error share, and each has a writer thread of its own: one
  // stream's colour must not fall on the other's text.
  static std::mutex consoleLock;
  const std::lock_guard<std::mutex> lock(consoleLock);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  const bool knowsColours = ::GetConsoleScreenBufferInfo(handle, &info) != 0;
  const WORD plain = info.wAttributes;
  bool coloured = false;
  int failure = 0;
  std::size_t start = 0;
  while (failure == 0 && start < data.size()) {
    const std::size_t escape = data.find("\x1b[", start);
    const std::size_t textEnd = escape == std::string_view::npos ? data.size() : escape;
    failure = writeConsoleText(handle, data.substr(start, textEnd - start));
    if (escape == std::string_view::npos) break;
    // The parameters run up to the sequence's final byte, '@' to '~'.
    std::size_t final = escape + 2;
    while (final < data.size() && (data[final] < '@' || data[final] > '~')) ++final;
    if (final < data.size() && data[final] == 'm' && knowsColours) {
      const WORD attributes = consoleColour(data.substr(escape + 2, final - escape - 2), plain);
      ::SetConsoleTextAttribute(handle, attributes);
      coloured = attributes != plain;
    }
    start = final + 1;
  }
  if (coloured) ::SetConsoleTextAttribute(handle, plain);
  return failure;
}

// Consoles get text for people, files and pipes the bytes unchanged.
int writeStandard(DWORD which, std::string_view data) {
  const HANDLE handle = ::GetStdHandle(which);
  if (handle == INVALID_HANDLE_VALUE) return lastError();
  if (handle == nullptr) return ERROR_INVALID_HANDLE;  // started with no such stream
  DWORD mode = 0;
  if (::GetConsoleMode(handle, &mode)) return writeConsole(handle, data);
  return writeAll(handle, data);
}

// Where the path's entries are: "path\*", without doubling a separator and
// keeping "C:" relative to that drive's current folder.
std::wstring entriesPattern(const std::wstring& folder) {
  std::wstring pattern = folder;
  const wchar_t last = pattern.back();
  if (last != L'\\' && last != L'/' && last != L':') pattern += L'\\';
  pattern += L'*';
  return pattern;
}

}  // namespace

std::string systemCodeText(int code) {
  wchar_t* buffer = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0,
      nullptr);
  if (length == 0 || buffer == nullptr) return "error " + std::to_string(code);
  std::string text = toUtf8(buffer, static_cast<int>(length));
  ::LocalFree(buffer);
  // The system's texts are sentences ended by a full stop and a line break;
  // inside a one-line message they stand without either, as Boost.System
  // (and so every socket error) writes them too.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
    text.pop_back();
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

IoErrorKind systemCodeKind(int code) {
  if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return IoErrorKind::NotFound;
  // listDirectory says ERROR_DIRECTORY for a folder's path that names a file.
  if (code == ERROR_DIRECTORY) return IoErrorKind::NotAFolder;
  return IoErrorKind::Other;
}

std::vector<std::string> listDirectory(const std::string& path) {
  // An empty path names no folder (the pattern would become "\*", the
  // drive's root): fail as the system does for a missing one.
  if (path.empty()) throw IoError("open", path, SystemError{ERROR_PATH_NOT_FOUND});
  const std::wstring folder = widePath("open", path);
  const std::wstring pattern = entriesPattern(folder);
  WIN32_FIND_DATAW found;
  const HANDLE search = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found,
                                           FindExSearchNameMatch, nullptr,
                                           FIND_FIRST_EX_LARGE_FETCH);
  if (search == INVALID_HANDLE_VALUE) {
    int error = lastError();
    // The search names the pattern's failure; say what is wrong with the
    // folder itself, in one way whatever the pattern met.
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
        error == ERROR_INVALID_NAME || error == ERROR_DIRECTORY) {
      const DWORD attributes = ::GetFileAttributesW(folder.c_str());
      if (attributes == INVALID_FILE_ATTRIBUTES) {
        const int missing = lastError();
        error = missing == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : missing;
      } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        error = ERROR_DIRECTORY;
      } else if (error == ERROR_FILE_NOT_FOUND) {
        // A folder without even "." and "..": a drive's root, empty.
        return {};
      }
    }
    throw IoError("open", path, SystemError{error});
  }
  std::vector<std::string> names;
  for (;;) {
    const wchar_t* name = found.cFileName;
    if (std::wcscmp(name, L".") != 0 && std::wcscmp(name, L"..") != 0)
      names.push_back(toUtf8(name, static_cast<int>(std::wcslen(name))));
    if (!::FindNextFileW(search, &found)) {
      const int error = lastError();
      ::FindClose(search);
      if (error != ERROR_NO_MORE_FILES) throw IoError("readdirent", path, SystemError{error});
      break;
    }
  }
  // Byte order of the UTF-8 names, as on Linux (not the system's order).
  std::sort(names.begin(), names.end());
  return names;
}

namespace {

// The entry itself, not what a link or junction points to (the system reads
// a reparse point's own record here), at the 100 ns the file system keeps.
// By path, with no handle held open.
FileTime entryModificationTime(const std::string& path) {
  const std::wstring wide = widePath("lstat", path);
  if (wide.empty()) throw IoError("lstat", path, SystemError{ERROR_PATH_NOT_FOUND});
  WIN32_FILE_ATTRIBUTE_DATA information;
  if (!::GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &information))
    throw IoError("lstat", path, SystemError{lastError()});
  return fromFileTime(information.ftLastWriteTime);
}

}  // namespace

std::vector<TimedEntry> listEntriesWithTimes(const std::string& path, std::string_view suffix) {
  // Each time read by path: a listing's own times can lag behind a file
  // still open for writing.
  std::vector<TimedEntry> entries;
  for (std::string& name : listDirectory(path)) {
    if (!name.ends_with(suffix)) continue;
    const FileTime modified = entryModificationTime(path + "/" + name);
    entries.push_back({std::move(name), modified});
  }
  return entries;
}

namespace {

// A handle closed when it goes out of scope.
struct ClosedAtEnd {
  HANDLE handle;
  ~ClosedAtEnd() {
    if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
  }
};

}  // namespace

OpenedFile::OpenedFile(const std::string& path) : path_(path) {
  const std::wstring wide = widePath("open", path);
  // Shared for reading, writing and deleting, so the game is never blocked
  // by a read. Backup semantics let a folder be opened, so that it is
  // refused below in the same words as on Linux.
  const HANDLE handle =
      ::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_BACKUP_SEMANTICS,
                    nullptr);
  if (handle == INVALID_HANDLE_VALUE) throw IoError("open", path, SystemError{lastError()});
  // (The destructor does not run for a constructor that throws.)
  ClosedAtEnd closer{handle};
  // A pipe or a device (CON, NUL, COM1) is no disk file; a folder is one
  // with the directory attribute.
  if (::GetFileType(handle) != FILE_TYPE_DISK) throw IoError("open", path, notRegularFileError);
  // The standard information alone: the whole record also asks for the
  // file's name, which Wine cannot give once the file has been removed
  // while open ("Invalid handle"), though its bytes can still be read.
  FILE_STANDARD_INFO info;
  if (!::GetFileInformationByHandleEx(handle, FileStandardInfo, &info, sizeof info))
    throw IoError("open", path, SystemError{lastError()});
  if (info.Directory) throw IoError("open", path, notRegularFileError);
  const auto fileSize = static_cast<std::uint64_t>(info.EndOfFile.QuadPart);
  if (fileSize > maxWholeFileBytes) throw IoError("read", path, fileTooLargeError);
  size_ = static_cast<std::size_t>(fileSize);
  handle_ = reinterpret_cast<std::uintptr_t>(std::exchange(closer.handle, INVALID_HANDLE_VALUE));
  open_ = true;
}

OpenedFile::~OpenedFile() {
  if (open_) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

FileContent OpenedFile::readWhole() {
  FileContent content;
  if (size_ == 0) return content;
  const auto handle = reinterpret_cast<HANDLE>(handle_);
  std::shared_ptr<char[]> buffer = std::make_shared_for_overwrite<char[]>(size_);
  std::size_t got = 0;
  while (got < size_) {
    DWORD count = 0;
    if (!::ReadFile(handle, buffer.get() + got, static_cast<DWORD>(size_ - got), &count, nullptr))
      throw IoError("read", path_, SystemError{lastError()});
    if (count == 0) break;
    got += count;
  }
  content.data = std::move(buffer);
  content.size = got;
  return content;
}

FileContent readWholeFile(const std::string& path) { return OpenedFile(path).readWhole(); }

SystemError writeFileWithMode(const std::string& path, std::string_view data, unsigned mode) {
  // Windows has no permission bits to give a new file; it inherits the
  // folder's access rules.
  (void)mode;
  std::wstring wide;
  int error = 0;
  if (!toWide(path, wide, error)) return {error};
  if (wide.empty()) return {ERROR_PATH_NOT_FOUND};
  wide = extendedLength(std::move(wide));
  const HANDLE handle = ::CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                      CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return {lastError()};
  const int written = writeAll(handle, data);
  const int closed = ::CloseHandle(handle) != 0 ? 0 : lastError();
  return {written != 0 ? written : closed};
}

PathStatus pathStatus(const std::string& path) {
  std::wstring wide;
  int error = 0;
  if (!toWide(path, wide, error)) return {EntryKind::Other, {error}};
  if (wide.empty()) return {EntryKind::Other, {ERROR_PATH_NOT_FOUND}};
  // The same form as the readers use, so a folder they reach is found here.
  wide = extendedLength(std::move(wide));
  // The attributes of a link are its own; a link to a folder is marked as
  // a folder too, which is what the readers will find through it.
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return {EntryKind::Other, {lastError()}};
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return {EntryKind::Folder};
  if (attributes & FILE_ATTRIBUTE_DEVICE) return {EntryKind::Other};
  return {EntryKind::RegularFile};
}

FolderPath workingFolder() {
  // The size asked for includes the terminating NUL; the length returned
  // on success does not.
  std::wstring wide(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetCurrentDirectoryW(static_cast<DWORD>(wide.size()), wide.data());
    if (length == 0) return {"", {lastError()}};
    if (length < wide.size()) {
      wide.resize(length);
      return {toUtf8(wide.data(), static_cast<int>(wide.size()))};
    }
    wide.resize(length);
  }
}

bool stdoutIsTerminal() {
  const HANDLE handle = ::GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode);
}

bool stderrIsTerminal() {
  const HANDLE handle = ::GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode);
}

bool noColourRequested() {
  // The length of a value that does not fit, 0 for a variable that is not
  // set or is empty.
  wchar_t value[2];
  return ::GetEnvironmentVariableW(L"NO_COLOR", value, 2) > 0;
}

std::size_t terminalColumns(StandardStream stream) {
  const HANDLE handle =
      ::GetStdHandle(stream == StandardStream::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE || !::GetConsoleScreenBufferInfo(handle, &info))
    return 0;
  // The lines break at the buffer's width when the window is wider.
  const int width = std::min<int>(info.srWindow.Right - info.srWindow.Left + 1, info.dwSize.X);
  return width > 1 ? static_cast<std::size_t>(width - 1) : 0;
}

SystemError writeStdout(std::string_view data) { return {writeStandard(STD_OUTPUT_HANDLE, data)}; }

SystemError writeStderr(std::string_view data) { return {writeStandard(STD_ERROR_HANDLE, data)}; }

std::string_view plainTextEditor() { return "Notepad"; }

SystemError setTcpKeepAlive(std::uintptr_t socketHandle, int idleSeconds, int intervalSeconds) {
  // One call sets all three, in milliseconds.
  tcp_keepalive values{};
  values.onoff = 1;
  values.keepalivetime = static_cast<ULONG>(idleSeconds) * 1000;
  values.keepaliveinterval = static_cast<ULONG>(intervalSeconds) * 1000;
  DWORD returned = 0;
  if (::WSAIoctl(static_cast<SOCKET>(socketHandle), SIO_KEEPALIVE_VALS, &values, sizeof values,
                 nullptr, 0, &returned, nullptr, nullptr) != 0)
    return {::WSAGetLastError()};
  return {};
}

bool isPassingNetworkError(SystemError error) {
  // Winsock's accept failures all have portable names.
  (void)error;
  return false;
}

SystemError setListenerAddressUse(std::uintptr_t socketHandle) {
  const BOOL on = TRUE;
  if (::setsockopt(static_cast<SOCKET>(socketHandle), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                   reinterpret_cast<const char*>(&on), sizeof on) != 0)
    return {::WSAGetLastError()};
  return {};
}

HostName hostName() {
  DWORD size = 0;  // the first call says how many characters, with the NUL
  if (!::GetComputerNameExW(ComputerNameDnsFullyQualified, nullptr, &size) &&
      ::GetLastError() != ERROR_MORE_DATA)
    return {{}, {lastError()}};
  std::wstring name(size, L'\0');
  if (size == 0 || !::GetComputerNameExW(ComputerNameDnsFullyQualified, name.data(), &size))
    return {{}, {lastError()}};
  return {toUtf8(name.data(), static_cast<int>(size))};
}

// Sockets and file handles are kernel handles, limited only by memory; the
// C runtime's own limit (_setmaxstdio) is on its stdio streams and
// descriptors, which the service does not use.
SystemError raiseOpenFileLimit() { return {}; }

std::optional<std::uint64_t> openFileLimit() { return std::nullopt; }

void shutdownSocket(std::uintptr_t socketHandle) {
  (void)::shutdown(static_cast<SOCKET>(socketHandle), SD_BOTH);
}

bool shutdownWakesSocketWaits() { return false; }

SocketWait waitForSocket(std::uintptr_t socketHandle, bool forWriting, int timeoutMilliseconds) {
  WSAPOLLFD entry{};
  entry.fd = static_cast<SOCKET>(socketHandle);
  entry.events = forWriting ? POLLWRNORM : POLLRDNORM;
  const int ready = ::WSAPoll(&entry, 1, timeoutMilliseconds);
  if (ready > 0) return {};
  if (ready == 0) return {.outcome = SocketWait::TimedOut};
  return {.outcome = SocketWait::Failed, .error = {::WSAGetLastError()}};
}

std::int64_t wallClockSeconds() {
  FILETIME now;
  ::GetSystemTimePreciseAsFileTime(&now);
  return fromFileTime(now).seconds;
}

std::int64_t wallClockNanos() {
  FILETIME now;
  ::GetSystemTimePreciseAsFileTime(&now);
  const FileTime time = fromFileTime(now);
  return time.seconds * 1'000'000'000 + time.nanoseconds;
}

std::optional<LocalTime> localTime(std::int64_t unixSeconds) {
  const __time64_t seconds = static_cast<__time64_t>(unixSeconds);
  tm local {};
  if (::_localtime64_s(&local, &seconds) != 0) return std::nullopt;
  return LocalTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                   local.tm_hour,        local.tm_min,     local.tm_sec};
}

void keepRunningOnBrokenPipes() {
  // Windows has no such signal: a write to a pipe whose reader has gone
  // fails with an error.
}

void tuneAllocator() {
  // The C runtime's heap has no settings of the kind glibc's has.
}

ExecutableImage executableImage() {
  ExecutableImage image;
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return image;
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  // The debug-information reader opens files by narrow name: the short
  // (8.3) form of the path is plain ASCII where the volume keeps short names.
  std::wstring shortPath(path.size() + 1, L'\0');
  const DWORD shortLength =
      ::GetShortPathNameW(path.c_str(), shortPath.data(), static_cast<DWORD>(shortPath.size()));
  if (shortLength > 0 && shortLength < shortPath.size()) {
    shortPath.resize(shortLength);
    path = shortPath;
  }
  image.path = toUtf8(path.data(), static_cast<int>(path.size()));

  // The debug information names addresses at the base the linker chose,
  // which the file's PE header keeps; the system may load it elsewhere.
  const auto* base = reinterpret_cast<const unsigned char*>(::GetModuleHandleW(nullptr));
  const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE || base == nullptr) {
    if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
    return image;
  }
  unsigned char header[4096];
  DWORD count = 0;
  const bool read = ::ReadFile(file, header, sizeof header, &count, nullptr) != 0;
  ::CloseHandle(file);
  if (!read || count < sizeof(IMAGE_DOS_HEADER)) return image;
  IMAGE_DOS_HEADER dos;
  std::memcpy(&dos, header, sizeof dos);
  const std::size_t at = static_cast<std::size_t>(dos.e_lfanew);
  if (dos.e_magic != IMAGE_DOS_SIGNATURE || at + sizeof(IMAGE_NT_HEADERS64) > count) return image;
  IMAGE_NT_HEADERS64 nt;
  std::memcpy(&nt, header + at, sizeof nt);
  if (nt.Signature != IMAGE_NT_SIGNATURE ||
      nt.OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC)
    return image;
  image.slide = reinterpret_cast<std::intptr_t>(base) -
                static_cast<std::intptr_t>(nt.OptionalHeader.ImageBase);
  return image;
}

void holdConsoleBeforeExit() {
  // Only when the console is this process's alone: a console started for
  // it, which closes with it. From a command prompt or a script the list
  // holds the shell as well, and a redirected input has no console to ask.
  DWORD processes[2];
  if (::GetConsoleProcessList(processes, 2) != 1) return;
  const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (input == nullptr || input == INVALID_HANDLE_VALUE || !::GetConsoleMode(input, &mode) ||
      output == nullptr || output == INVALID_HANDLE_VALUE || !::GetConsoleMode(output, &mode))
    return;
  // Keys pressed before now are dropped before the prompt shows, so that an
  // Enter pressed once it is seen is the one that counts.
  ::FlushConsoleInputBuffer(input);
  ::SetConsoleMode(input, ENABLE_PROCESSED_INPUT);
  (void)writeStandard(STD_OUTPUT_HANDLE, "Press Enter to close this window.\n");
  // Key events rather than a line read: any press of Enter ends the wait,
  // also one the console reports with a modifier held (Wine's console on a
  // terminal reports a line feed that way, which a line read would not end
  // on), and the release of a key pressed before the prompt does not.
  INPUT_RECORD records[16];
  DWORD count = 0;
  while (::ReadConsoleInputW(input, records, 16, &count)) {
    for (DWORD i = 0; i < count; ++i) {
      const INPUT_RECORD& r = records[i];
      if (r.EventType == KEY_EVENT && r.Event.KeyEvent.bKeyDown &&
          r.Event.KeyEvent.wVirtualKeyCode == VK_RETURN)
        return;
    }
  }
}

void endProcess(int status) {
  // Not ExitProcess: that still tells every library the process detaches,
  // after the other threads were stopped wherever they were, possibly
  // holding a lock that a library's detach code then waits for.
  ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(status));
  ::ExitProcess(static_cast<UINT>(status));  // not reached
}

}  // namespace waymarrow::platform
