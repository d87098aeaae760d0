#include "platform/platform.h"

#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/host_name.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>

#include "support/file_setup.h"
#include "support/temp_dir.h"
#include "text/ascii.h"

namespace waymarrow::platform {
namespace {

std::string textOf(const FileContent& content) {
  return content.size == 0 ? std::string() : std::string(content.data.get(), content.size);
}

class PlatformTest : public ::testing::Test {
 protected:
  std::string path(const std::string& name) const { return temp_.file(name); }
  void write(const std::string& name, const std::string& data) const { temp_.write(name, data); }
  static void setMtime(const std::string& p, std::int64_t sec, long nsec) {
    ASSERT_EQ(test_support::setEntryTime(p, sec, nsec), "") << p;
  }
  static std::string reason(SystemError error) { return error.text(); }
  const test_support::SystemErrors errors_ = test_support::systemErrors();

  test_support::TempDir temp_{"platform"};
  const std::string dir_ = temp_.path().string();
};

// The kind decides what a player is told; the service's own reasons carry
// their words on every system.
TEST_F(PlatformTest, SystemErrorKindsAndOwnWords) {
  struct Case {
    SystemError error;
    IoErrorKind kind;
    std::string words;  // empty: the system's own
  };
  const Case cases[] = {
      {errors_.missingFile, IoErrorKind::NotFound, ""},
      {errors_.missingFolder, IoErrorKind::NotFound, ""},
      {errors_.notAFolder, IoErrorKind::NotAFolder, ""},
      {errors_.invalidPath, IoErrorKind::Other, ""},
      {notRegularFileError, IoErrorKind::NotRegularFile, "not a regular file"},
      {fileTooLargeError, IoErrorKind::TooLarge, "file too large (limit 256 MiB)"},
      {busyReadingError, IoErrorKind::Busy, "the service is busy reading large files for other requests"},
      {driveNotAnsweringError, IoErrorKind::NotAnswering,
       "the drive is not answering (an earlier read of this file has not finished)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error.code);
    EXPECT_TRUE(c.error.failed());
    EXPECT_EQ(c.error.kind(), c.kind);
    if (!c.words.empty()) {
      EXPECT_EQ(c.error.text(), c.words);
    }
    const IoError raised("read", "/p", c.error);
    EXPECT_EQ(raised.error(), c.error);
    EXPECT_EQ(raised.kind(), c.kind);
  }
  EXPECT_FALSE(SystemError{}.failed());
}

TEST_F(PlatformTest, IoErrorMessageIsOpPathAndReason) {
  const IoError error("open", "/x/y", errors_.missingFile);
  EXPECT_EQ(error.error(), errors_.missingFile);
  if (test_support::testsRunOnWindows) {
    // The system's sentence, without its full stop and line break, so that
    // it reads like the rest of a one-line message.
    const std::string text = errors_.missingFile.text();
    EXPECT_EQ(std::string(error.what()), "open /x/y: " + text);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
    EXPECT_NE(text.back(), '.');
    EXPECT_NE(text, errors_.missingFolder.text());
  } else {
    EXPECT_STREQ(error.what(), "open /x/y: No such file or directory");
    EXPECT_EQ(SystemError{EACCES}.text(), "Permission denied");
  }
}

TEST_F(PlatformTest, ListDirectorySortsByUnsignedBytesAndSkipsDots) {
  for (const char* name : {"b", "a", "B", "\xc3\xa9", ".hidden", "a.tunic", "~"}) write(name, "");
  ASSERT_TRUE(std::filesystem::create_directory(path("sub")));
  std::vector<std::string> expected = {".hidden", "B", "a", "a.tunic", "b", "sub", "~", "\xc3\xa9"};
  // On Windows "B" is the file "b" written anew.
  if (test_support::namesIgnoreCase) std::erase(expected, "B");
  EXPECT_EQ(listDirectory(dir_), expected);
}

TEST_F(PlatformTest, ListDirectoryErrors) {
  try {
    listDirectory(path("missing"));
    FAIL() << "no exception";
  } catch (const IoError& error) {
    EXPECT_EQ(std::string(error.what()),
              "open " + path("missing") + ": " + reason(errors_.missingFolder));
  }
  write("file", "x");
  try {
    listDirectory(path("file"));
    FAIL() << "no exception";
  } catch (const IoError& error) {
    EXPECT_EQ(std::string(error.what()), "open " + path("file") + ": " + reason(errors_.notAFolder));
  }
  try {
    listDirectory("");
    FAIL() << "no exception";
  } catch (const IoError& error) {
    EXPECT_EQ(std::string(error.what()), "open : " + reason(errors_.missingFolder));
  }
}

TEST_F(PlatformTest, ModificationTimeAtFullResolution) {
  write("file", "x");
  ASSERT_TRUE(std::filesystem::create_directory(path("folder")));
  setMtime(path("file"), 2'000'000'000, 123'456'789);
  setMtime(path("folder"), -86'400, 5'000'100);
  // Linux keeps nanoseconds, Windows 100 ns.
  const std::vector<TimedEntry> listed = {
      {"file", {2'000'000'000, test_support::keptNanoseconds(123'456'789)}},
      {"folder", {-86'400, 5'000'100}}};
  EXPECT_EQ(listEntriesWithTimes(dir_, ""), listed);
}

TEST_F(PlatformTest, ModificationTimeIsTheLinksOwn) {
  WAYMARROW_NEEDS_SYMLINKS();
  write("target", "x");
  ASSERT_EQ(test_support::makeSymlink("target", path("link")), "");
  setMtime(path("target"), 2'000'000'000, 123'456'789);
  setMtime(path("link"), 1'000'000'000, 987'654'321);
  const std::vector<TimedEntry> listed = {{"link", {1'000'000'000, 987'654'321}},
                                          {"target", {2'000'000'000, 123'456'789}}};
  EXPECT_EQ(listEntriesWithTimes(dir_, ""), listed);
}

// The save folder's listing: the names that end in the suffix, in the order
// listDirectory gives, each with the entry's own time (a folder's too).
TEST_F(PlatformTest, ListEntriesWithTimesKeepsTheSuffixInNameOrder) {
  struct Entry {
    const char* name;
    std::int64_t seconds;
  };
  for (const Entry& e : {Entry{"b.tunic", 30}, Entry{"a.tunic", 20}, Entry{"\xc3\xa9.tunic", 10},
                         Entry{"x.TUNIC", 40}, Entry{"a.tunic.bak", 50}, Entry{".tunic", 60}}) {
    write(e.name, "");
    setMtime(path(e.name), e.seconds, 0);
  }
  ASSERT_TRUE(std::filesystem::create_directory(path("sub.tunic")));
  setMtime(path("sub.tunic"), -86'400, 5'000'100);
  const std::vector<TimedEntry> expected = {
      {".tunic", {60, 0}},   {"a.tunic", {20, 0}},           {"b.tunic", {30, 0}},
      {"sub.tunic", {-86'400, 5'000'100}}, {"\xc3\xa9.tunic", {10, 0}},
  };
  EXPECT_EQ(listEntriesWithTimes(dir_, ".tunic"), expected);
  // No suffix keeps every entry, as listDirectory lists them.
  std::vector<std::string> all;
  for (const TimedEntry& entry : listEntriesWithTimes(dir_, "")) all.push_back(entry.name);
  EXPECT_EQ(all, listDirectory(dir_));
  EXPECT_EQ(listEntriesWithTimes(dir_, ".none"), std::vector<TimedEntry>{});
}

TEST_F(PlatformTest, ListEntriesWithTimesFailsAsTheListingDoes) {
  write("file", "x");
  const std::string nul = dir_ + std::string("\0/x", 3);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {path("missing"), "open " + path("missing") + ": " + reason(errors_.missingFolder)},
      {path("file"), "open " + path("file") + ": " + reason(errors_.notAFolder)},
      {"", "open : " + reason(errors_.missingFolder)},
      {nul, "open " + dir_ + "\\x00/x: " + reason(errors_.invalidPath)},
  };
  for (const auto& [folder, message] : cases) {
    try {
      listEntriesWithTimes(folder, ".tunic");
      ADD_FAILURE() << "no exception for " << message;
    } catch (const IoError& error) {
      EXPECT_EQ(std::string(error.what()), message);
    }
  }
}

// A folder that can be listed, holding a save whose whole path is longer
// than the system takes: the listing fails as reading that path would,
// although the entry could be reached from the open folder, and although
// the folder's other save is readable.
TEST_F(PlatformTest, ListEntriesWithTimesFailsAsTheEntrysPathDoes) {
  if (test_support::testsRunOnWindows)
    GTEST_SKIP() << "Windows reads each time by its whole path, which may be that long";
  std::string deep = dir_;
  while (deep.size() < 3900) {
    deep += "/" + std::string(200, 'd');
    std::error_code error;
    if (!std::filesystem::create_directory(deep, error)) GTEST_SKIP() << "no folder this deep: " << error.message();
  }
  // The saves are made where their paths are short, and their folder is
  // moved into place after, then back before the temporary folder goes.
  const std::string name = std::string(240, 'n') + ".tunic";
  ASSERT_TRUE(std::filesystem::create_directory(path("inner")));
  write("inner/a.tunic", "");
  write("inner/" + name, "");
  const std::string folder = deep + "/inner";
  std::filesystem::rename(path("inner"), folder);
  struct MoveBack {
    std::string from, to;
    ~MoveBack() {
      std::error_code ignored;
      std::filesystem::rename(from, to, ignored);
    }
  } moveBack{folder, path("inner")};

  const std::string expected = "lstat " + folder + "/" + name + ": " + reason(SystemError{ENAMETOOLONG});
  std::string listed = "no error";
  try {
    listEntriesWithTimes(folder, ".tunic");
  } catch (const IoError& error) {
    listed = error.what();
  }
  EXPECT_EQ(listed, expected);
}

// A save folder deeper than the 260 characters Windows once allowed, named
// in each way a player may write it: every call reaches it, and a failure
// there still names the path as it was given.
TEST_F(PlatformTest, PathsBeyond260CharactersReachTheirFiles) {
  std::vector<std::string> names;
  std::string deep = dir_;
  while (deep.size() < 300) {
    names.push_back(std::string(40, 'd') + std::to_string(names.size()));
    deep += "/" + names.back();
  }
  // Made here in the system's extended form on Windows, which the test's
  // own library calls would not use by themselves.
  const auto madeForm = [](std::string p) {
    if (!test_support::testsRunOnWindows) return std::filesystem::path(p);
    std::replace(p.begin(), p.end(), '/', '\\');
    return std::filesystem::path("\\\\?\\" + p);
  };
  ASSERT_TRUE(std::filesystem::create_directories(madeForm(deep)));
  std::ofstream(madeForm(deep + "/Slot_0.tunic"), std::ios::binary) << "seed|1\n";
  struct RemoveDeep {
    std::filesystem::path top;
    ~RemoveDeep() {
      std::error_code ignored;
      std::filesystem::remove_all(top, ignored);
    }
  } removeDeep{madeForm(dir_ + "/" + names.front())};

  std::string forward = deep, roundabout = dir_ + "/.";
  std::replace(forward.begin(), forward.end(), '\\', '/');
  for (const std::string& name : names) roundabout += "//" + name + "/../" + name + "/.";
  std::vector<std::string> spellings = {deep, forward, roundabout};
  if (test_support::testsRunOnWindows) {
    std::string backward = deep;
    std::replace(backward.begin(), backward.end(), '/', '\\');
    spellings.push_back(backward);
  }
  for (const std::string& folder : spellings) {
    SCOPED_TRACE(folder);
    ASSERT_GT(folder.size(), 300u);
    EXPECT_EQ(listDirectory(folder), std::vector<std::string>{"Slot_0.tunic"});
    const std::vector<TimedEntry> saves = listEntriesWithTimes(folder, ".tunic");
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_EQ(saves[0].name, "Slot_0.tunic");
    const std::string save = folder + "/Slot_0.tunic";
    EXPECT_EQ(textOf(readWholeFile(save)), "seed|1\n");
    // The start-up checks and the template writer reach them as well.
    EXPECT_EQ(pathStatus(folder).kind, EntryKind::Folder);
    EXPECT_EQ(pathStatus(folder).error, SystemError{});
    EXPECT_EQ(pathStatus(save).kind, EntryKind::RegularFile);
    const std::string written = folder + "/written.json";
    EXPECT_EQ(writeFileWithMode(written, "{}", 0644), SystemError{});
    EXPECT_EQ(textOf(readWholeFile(written)), "{}");
    std::filesystem::remove(madeForm(deep + "/written.json"));  // the next spelling lists the folder

    const std::string missing = folder + "/Slot_1.tunic";
    try {
      readWholeFile(missing);
      ADD_FAILURE() << "opened a file that is not there";
    } catch (const IoError& error) {
      EXPECT_EQ(error.error(), errors_.missingFile);
      EXPECT_EQ(std::string(error.what()), "open " + missing + ": " + reason(errors_.missingFile));
    }
  }
}

// Names are UTF-8 whatever the system's code page: the wide calls on
// Windows, bytes on Linux.
TEST_F(PlatformTest, NonAsciiNamesRoundTrip) {
  const std::string folder = path("s\xc3\xa4ves \xe2\x87\xa8");
  ASSERT_TRUE(std::filesystem::create_directory(std::filesystem::u8path(folder)));
  const std::string name = "\xe6\x97\xa5\xe6\x9c\xac.tunic";
  {
    std::ofstream out(std::filesystem::u8path(folder + "/" + name), std::ios::binary);
    out << "seed|1\r\n\x1a";
  }
  EXPECT_EQ(listDirectory(folder), std::vector<std::string>{name});
  setMtime(folder + "/" + name, 1'700'000'000, 0);
  EXPECT_EQ(listEntriesWithTimes(folder, ".tunic"), (std::vector<TimedEntry>{{name, {1'700'000'000, 0}}}));
  // Bytes as they are: no line-end translation, no Ctrl-Z end of file.
  EXPECT_EQ(textOf(readWholeFile(folder + "/" + name)), "seed|1\r\n\x1a");
  ASSERT_EQ(writeFileWithMode(folder + "/new \xc3\xa9", "a\nb", 0644), SystemError{});
  std::ifstream in(std::filesystem::u8path(folder + "/new \xc3\xa9"), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "a\nb");
}

TEST_F(PlatformTest, FileTimeOrdersBySecondsThenNanoseconds) {
  EXPECT_LT((FileTime{1, 999'999'999}), (FileTime{2, 0}));
  EXPECT_LT((FileTime{-62135596800, 0}), (FileTime{0, 0}));
  EXPECT_EQ((FileTime{5, 5}), (FileTime{5, 5}));
}

TEST_F(PlatformTest, WholeFilesAreReadAndFoldersAndMissingFilesRefused) {
  write("data", "hello world");
  EXPECT_EQ(textOf(readWholeFile(path("data"))), "hello world");
  write("empty", "");
  EXPECT_EQ(readWholeFile(path("empty")).size, 0u);

  const struct {
    std::string path;
    std::string message;
  } refused[] = {
      {dir_, "open " + dir_ + ": not a regular file"},
      {path("missing"), "open " + path("missing") + ": " + reason(errors_.missingFile)},
  };
  for (const auto& c : refused) {
    try {
      readWholeFile(c.path);
      ADD_FAILURE() << "read " << c.path;
    } catch (const IoError& error) {
      EXPECT_EQ(std::string(error.what()), c.message);
    }
  }
}

TEST_F(PlatformTest, WriteFileWithModeTruncates) {
  write("out", "a much longer previous content");
  ASSERT_EQ(writeFileWithMode(path("out"), "short\r\n", 0644), SystemError{});
  std::ifstream in(path("out"), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "short\r\n");
  EXPECT_EQ(writeFileWithMode(path("missing/dir/file"), "x", 0644), errors_.missingFolder);
}

TEST_F(PlatformTest, PathStatusSaysWhatAPathNames) {
  write("file", "x");
  std::filesystem::create_directory(path("folder"));
  struct Case {
    std::string path;
    EntryKind kind;  // when found
    bool notFound;
  };
  const Case cases[] = {
      {path("file"), EntryKind::RegularFile, false},
      {path("folder"), EntryKind::Folder, false},
      {dir_ + "/folder/", EntryKind::Folder, false},
      {path("missing"), EntryKind::Other, true},
      {path("missing/deeper"), EntryKind::Other, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const PathStatus status = pathStatus(c.path);
    EXPECT_EQ(status.error.kind() == IoErrorKind::NotFound, c.notFound) << reason(status.error);
    if (!c.notFound) {
      EXPECT_FALSE(status.error.failed()) << reason(status.error);
      EXPECT_EQ(status.kind, c.kind);
    }
  }
  EXPECT_EQ(pathStatus(path("file") + std::string("\0", 1)).error, errors_.invalidPath);
#if !defined(_WIN32)
  // Links are followed; what is neither file nor folder is Other.
  ASSERT_EQ(test_support::makeSymlink("folder", path("link")), "");
  EXPECT_EQ(pathStatus(path("link")).kind, EntryKind::Folder);
  ASSERT_EQ(test_support::makeSymlink("nowhere", path("dangling")), "");
  EXPECT_EQ(pathStatus(path("dangling")).error.kind(), IoErrorKind::NotFound);
  EXPECT_EQ(pathStatus("/dev/null").kind, EntryKind::Other);
  EXPECT_EQ(pathStatus(path("file/below")).error, SystemError{ENOTDIR});
#endif
}

TEST_F(PlatformTest, WorkingFolderIsTheAbsoluteCurrentPath) {
  const std::filesystem::path previous = std::filesystem::current_path();
  // Longer than the first buffer tried on Linux; Windows keeps the working
  // folder within its old path limit.
  std::string deep = path("w\xc3\xa9");
  if (!test_support::testsRunOnWindows)
    for (int i = 0; i < 3; ++i) deep += "/" + std::string(100, static_cast<char>('a' + i));
  std::filesystem::create_directories(std::filesystem::u8path(deep));
  std::filesystem::current_path(std::filesystem::u8path(deep));
  const FolderPath folder = workingFolder();
  std::filesystem::current_path(previous);
  EXPECT_FALSE(folder.error.failed()) << folder.error.text();
  EXPECT_EQ(std::filesystem::u8path(folder.path), std::filesystem::u8path(deep));
}

// Windows has no mode bits to give a new file, so there is nothing to check.
#if !defined(_WIN32)
TEST_F(PlatformTest, WriteFileWithModeSetsPermissionsBeforeTheMask) {
  const mode_t oldMask = ::umask(022);
  ASSERT_EQ(writeFileWithMode(path("new"), "fresh", 0660), SystemError{});
  ::umask(oldMask);
  struct stat info {};
  ASSERT_EQ(::stat(path("new").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
}
#endif

// The system would read each path only up to its NUL, and so open the file
// or folder named before it.
TEST_F(PlatformTest, PathWithANulIsAnInvalidArgument) {
  write("data", "x");
  write("other", "y");
  const std::string nulFile = path("data") + std::string("\0.bak", 5);
  const std::string nulFolder = dir_ + std::string("\0/../elsewhere", 14);
  const std::string shown = path("data") + "\\x00.bak";
  const std::string invalid = reason(errors_.invalidPath);
  struct Case {
    const char* name;
    std::function<void()> call;
    std::string message;
  };
  const Case cases[] = {
      {"read whole", [&] { readWholeFile(nulFile); }, "open " + shown + ": " + invalid},
      {"list", [&] { listDirectory(nulFolder); },
       "open " + dir_ + "\\x00/../elsewhere: " + invalid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.call();
      ADD_FAILURE() << "no exception";
    } catch (const IoError& error) {
      EXPECT_EQ(std::string(error.what()), c.message);
      EXPECT_EQ(error.error(), errors_.invalidPath);
    }
  }
  EXPECT_EQ(writeFileWithMode(path("other") + std::string("\0", 1), "z", 0644),
            errors_.invalidPath);
  std::ifstream in(path("other"), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "y");
}

// A connected pair on the loopback interface, on a port the system picks.
struct LoopbackPair {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor acceptor{
      io, {boost::asio::ip::address_v4::loopback(), 0}};
  boost::asio::ip::tcp::socket client{io};
  boost::asio::ip::tcp::socket server{io};
  LoopbackPair() {
    client.connect(acceptor.local_endpoint());
    acceptor.accept(server);
  }
};

#if defined(_WIN32)
// ws2ipdef.h's values, which MinGW's headers lack.
constexpr int tcpKeepIdle = 3;
constexpr int tcpKeepInterval = 17;
#else
constexpr int tcpKeepIdle = TCP_KEEPIDLE;
constexpr int tcpKeepInterval = TCP_KEEPINTVL;
#endif

TEST(PlatformSockets, KeepAliveOnWithIdleTimeAndInterval) {
  LoopbackPair pair;
  EXPECT_EQ(setTcpKeepAlive(pair.server.native_handle(), 180, 75), SystemError{});
  boost::asio::socket_base::keep_alive on;
  pair.server.get_option(on);
  EXPECT_TRUE(on.value());
  boost::asio::detail::socket_option::integer<IPPROTO_TCP, tcpKeepIdle> idle;
  boost::asio::detail::socket_option::integer<IPPROTO_TCP, tcpKeepInterval> interval;
  boost::system::error_code ec;
  pair.server.get_option(idle, ec);
  if (test_support::testsRunOnWindows && ec == boost::asio::error::no_protocol_option)
    GTEST_SKIP() << "not on this Windows: it cannot report the keep-alive times (Wine, and "
                    "Windows before 10 version 1709, only set them)";
  ASSERT_FALSE(ec) << ec.message();
  pair.server.get_option(interval, ec);
  ASSERT_FALSE(ec) << ec.message();
  EXPECT_EQ(idle.value(), 180);
  EXPECT_EQ(interval.value(), 75);
}

// A second listener on a port in use fails to bind (on Windows, SO_REUSEADDR
// would have let it share the port).
TEST(PlatformSockets, SecondListenerOnThePortFailsToBind) {
  namespace asio = boost::asio;
  using tcp = asio::ip::tcp;
  asio::io_context io;
  tcp::acceptor first(io, tcp::v6());
  first.set_option(asio::ip::v6_only(false));
  ASSERT_EQ(setListenerAddressUse(first.native_handle()), SystemError{});
  first.bind({asio::ip::address_v6::any(), 0});
  first.listen();
  const unsigned short port = first.local_endpoint().port();
  for (const bool v6 : {true, false}) {
    SCOPED_TRACE(v6 ? "IPv6" : "IPv4");
    tcp::acceptor second(io, v6 ? tcp::v6() : tcp::v4());
    ASSERT_EQ(setListenerAddressUse(second.native_handle()), SystemError{});
    boost::system::error_code ec;
    if (v6)
      second.bind({asio::ip::address_v6::any(), port}, ec);
    else
      second.bind({asio::ip::address_v4::any(), port}, ec);
    EXPECT_TRUE(ec) << "bound a second time";
  }
}

TEST_F(PlatformTest, WallClockIsNanosecondsSinceEpoch) {
  // Compared with the precise system clock: time() reads a coarse clock that
  // can trail the precise one by a tick, across a second's boundary too.
  using std::chrono::duration_cast;
  using std::chrono::nanoseconds;
  using std::chrono::system_clock;
  const auto sinceEpoch = [] {
    return duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
  };
  const std::int64_t before = sinceEpoch();
  const std::int64_t nanos = wallClockNanos();
  const std::int64_t after = sinceEpoch();
  EXPECT_GE(nanos, before);
  EXPECT_LE(nanos, after);
}

TEST_F(PlatformTest, WallClockSecondsAreWholeSecondsSinceEpoch) {
  using std::chrono::floor;
  using std::chrono::seconds;
  using std::chrono::system_clock;
  const auto sinceEpoch = [] { return floor<seconds>(system_clock::now().time_since_epoch()).count(); };
  const std::int64_t before = sinceEpoch();
  const std::int64_t now = wallClockSeconds();
  const std::int64_t after = sinceEpoch();
  EXPECT_GE(now, before);
  EXPECT_LE(now, after);
}

// Held against the name the C library's gethostname gives (through Asio):
// the same on Linux; on Windows that one is the DNS name without its domain.
TEST(PlatformHostName, IsTheSystemsHostName) {
  const HostName own = hostName();
  ASSERT_FALSE(own.error.failed()) << own.error.text();
  const std::string expected = boost::asio::ip::host_name();
  ASSERT_FALSE(expected.empty());
#if defined(_WIN32)
  EXPECT_TRUE(equalsIgnoringAsciiCase(own.name.substr(0, own.name.find('.')), expected))
      << own.name << " / " << expected;
#else
  EXPECT_EQ(own.name, expected);
#endif
}

#if !defined(_WIN32)
TEST(PlatformOpenFileLimit, SoftLimitIsRaisedToTheHardOne) {
  rlimit original{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &original), 0);
  if (original.rlim_max < 64) GTEST_SKIP() << "hard limit too low to lower the soft one";
  rlimit lowered = original;
  lowered.rlim_cur = 64;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0) << std::strerror(errno);
  const SystemError raised = raiseOpenFileLimit();
  rlimit after{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &after), 0);
  ::setrlimit(RLIMIT_NOFILE, &original);
  EXPECT_FALSE(raised.failed()) << raised.text();
  EXPECT_EQ(after.rlim_cur, original.rlim_max);
  EXPECT_EQ(after.rlim_max, original.rlim_max);
  // Already at the hard limit: nothing to do, and no failure.
  EXPECT_EQ(raiseOpenFileLimit(), SystemError{});
  ::setrlimit(RLIMIT_NOFILE, &original);
}
#endif

}  // namespace
}  // namespace waymarrow::platform
