#include "platform/platform.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

#include "support/temp_dir.h"

namespace waymarrow::platform {
namespace {

class PlatformTest : public ::testing::Test {
 protected:
  std::string path(const std::string& name) const { return temp_.file(name); }
  void write(const std::string& name, const std::string& data) const { temp_.write(name, data); }
  static void setMtime(const std::string& p, std::int64_t sec, long nsec) {
    timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(sec), nsec}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << std::strerror(errno);
  }

  test_support::TempDir temp_{"platform"};
  const std::string dir_ = temp_.path().string();
};

TEST_F(PlatformTest, IoErrorMessageIsOpPathAndReason) {
  const IoError error("open", "/x/y", ENOENT);
  EXPECT_STREQ(error.what(), "open /x/y: No such file or directory");
  EXPECT_EQ(error.errorNumber(), ENOENT);
  EXPECT_EQ(errorText(EACCES), "Permission denied");
}

TEST_F(PlatformTest, ListDirectorySortsByUnsignedBytesAndSkipsDots) {
  for (const char* name : {"b", "a", "B", "\xc3\xa9", ".hidden", "a.tunic", "~"}) write(name, "");
  ASSERT_EQ(::mkdir(path("sub").c_str(), 0700), 0);
  const std::vector<std::string> expected = {".hidden", "B", "a", "a.tunic", "b", "sub", "~", "\xc3\xa9"};
  EXPECT_EQ(listDirectory(dir_), expected);
}

TEST_F(PlatformTest, ListDirectoryErrors) {
  try {
    listDirectory(path("missing"));
    FAIL() << "no exception";
  } catch (const IoError& error) {
    EXPECT_EQ(std::string(error.what()), "open " + path("missing") + ": No such file or directory");
  }
  write("file", "x");
  EXPECT_THROW(listDirectory(path("file")), IoError);
}

TEST_F(PlatformTest, ModificationTimeIsTheLinksOwnAtFullResolution) {
  write("target", "x");
  ASSERT_EQ(::symlink("target", path("link").c_str()), 0);
  setMtime(path("target"), 2'000'000'000, 123'456'789);
  setMtime(path("link"), 1'000'000'000, 987'654'321);
  EXPECT_EQ(entryModificationTime(path("target")), (FileTime{2'000'000'000, 123'456'789}));
  EXPECT_EQ(entryModificationTime(path("link")), (FileTime{1'000'000'000, 987'654'321}));
  try {
    entryModificationTime(path("gone"));
    FAIL() << "no exception";
  } catch (const IoError& error) {
    EXPECT_EQ(std::string(error.what()), "lstat " + path("gone") + ": No such file or directory");
  }
}

TEST_F(PlatformTest, FileTimeOrdersBySecondsThenNanoseconds) {
  EXPECT_LT((FileTime{1, 999'999'999}), (FileTime{2, 0}));
  EXPECT_LT((FileTime{-62135596800, 0}), (FileTime{0, 0}));
  EXPECT_EQ((FileTime{5, 5}), (FileTime{5, 5}));
}

TEST_F(PlatformTest, ReadOnlyFileReadsToEndAndDirectoriesReadAsErrors) {
  write("data", "hello world");
  ReadOnlyFile file(path("data"));
  char buffer[8];
  EXPECT_EQ(file.read(buffer, sizeof buffer), 8);
  EXPECT_EQ(std::string(buffer, 8), "hello wo");
  EXPECT_EQ(file.read(buffer, sizeof buffer), 3);
  EXPECT_EQ(file.read(buffer, sizeof buffer), 0);

  ReadOnlyFile directory(dir_);
  EXPECT_EQ(directory.read(buffer, sizeof buffer), -1);

  try {
    ReadOnlyFile missing(path("missing"));
    FAIL() << "no exception";
  } catch (const IoError& error) {
    EXPECT_EQ(std::string(error.what()), "open " + path("missing") + ": No such file or directory");
    EXPECT_EQ(error.errorNumber(), ENOENT);
  }
}

TEST_F(PlatformTest, WriteFileWithModeTruncatesAndSetsPermissions) {
  const mode_t oldMask = ::umask(022);
  write("out", "a much longer previous content");
  ASSERT_TRUE(writeFileWithMode(path("new"), "fresh", 0640));
  ASSERT_TRUE(writeFileWithMode(path("out"), "short", 0644));
  ::umask(oldMask);
  std::ifstream in(path("out"), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "short");
  struct stat info {};
  ASSERT_EQ(::stat(path("new").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  EXPECT_FALSE(writeFileWithMode(path("missing/dir/file"), "x", 0644));
}

// The system would read each path only up to its NUL, and so open the file
// or folder named before it.
TEST_F(PlatformTest, PathWithANulIsAnInvalidArgument) {
  write("data", "x");
  write("other", "y");
  const std::string nulFile = path("data") + std::string("\0.bak", 5);
  const std::string nulFolder = dir_ + std::string("\0/../elsewhere", 14);
  const std::string shown = path("data") + "\\x00.bak";
  struct Case {
    const char* name;
    std::function<void()> call;
    std::string message;
  };
  const Case cases[] = {
      {"open", [&] { ReadOnlyFile file(nulFile); }, "open " + shown + ": Invalid argument"},
      {"list", [&] { listDirectory(nulFolder); },
       "open " + dir_ + "\\x00/../elsewhere: Invalid argument"},
      {"lstat", [&] { entryModificationTime(nulFile); }, "lstat " + shown + ": Invalid argument"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.call();
      ADD_FAILURE() << "no exception";
    } catch (const IoError& error) {
      EXPECT_EQ(std::string(error.what()), c.message);
      EXPECT_EQ(error.errorNumber(), EINVAL);
    }
  }
  EXPECT_FALSE(writeFileWithMode(path("other") + std::string("\0", 1), "z", 0644));
  std::ifstream in(path("other"), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "y");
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

}  // namespace
}  // namespace waymarrow::platform
