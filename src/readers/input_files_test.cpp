#include "readers/input_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/reader_checks.h"

namespace waymarrow {
namespace {

using test_support::setModificationTime;
using test_support::TempDir;

class SaveSelection : public ::testing::Test {
 protected:
  // A save file with the given modification time.
  std::string save(const std::string& name, std::int64_t seconds, long nanoseconds = 0) {
    const std::string path = dir_.write(name, "seed|" + name + "\n");
    setModificationTime(path, seconds, nanoseconds);
    return path;
  }
  std::string folder() const { return dir_.path().string(); }

  TempDir dir_;
  static constexpr std::int64_t t = 1'700'000'000;
};

TEST_F(SaveSelection, EqualTimesTakeTheFirstNameInByteOrder) {
  save("b.tunic", t, 5);
  save("a.tunic", t, 5);
  save("B.tunic", t, 5);
  // On Windows "B.tunic" is the file "b.tunic" written anew.
  EXPECT_EQ(mostRecentSave(folder()), test_support::namesIgnoreCase ? "a.tunic" : "B.tunic");
}

// One step of the file system's resolution apart: nanoseconds on Linux,
// 100 ns on Windows.
TEST_F(SaveSelection, NewestWinsAtNanosecondResolution) {
  const long tick = test_support::timeResolutionNanos;
  save("a.tunic", t, 5 * tick);
  save("z.tunic", t, 6 * tick);
  save("m.tunic", t - 1, test_support::keptNanoseconds(999'999'999));
  EXPECT_EQ(mostRecentSave(folder()), "z.tunic");
}

TEST_F(SaveSelection, NewestFirstNameBeatsOlderLaterNames) {
  save("a.tunic", t + 1);
  save("b.tunic", t);
  save("c.tunic", t);
  EXPECT_EQ(mostRecentSave(folder()), "a.tunic");
}

TEST_F(SaveSelection, OnlyNamesEndingInTheExactSuffixQualify) {
  save("old.tunic", t);
  save("x.TUNIC", t + 10);
  save("x.Tunic", t + 10);
  save("x.tunic.bak", t + 10);
  save("tunic", t + 10);
  save("x.tunicx", t + 10);
  EXPECT_EQ(mostRecentSave(folder()), "old.tunic");
  save(".tunic", t + 1);
  EXPECT_EQ(mostRecentSave(folder()), ".tunic");
}

TEST_F(SaveSelection, SymlinkCompetesWithItsOwnTime) {
  WAYMARROW_NEEDS_SYMLINKS();
  save("a.tunic", t);
  const std::string target = dir_.write("target", "seed|target\n");
  setModificationTime(target, t + 100);
  ASSERT_EQ(test_support::makeSymlink(target, dir_.file("link.tunic")), "");
  setModificationTime(dir_.file("link.tunic"), t - 100);
  EXPECT_EQ(mostRecentSave(folder()), "a.tunic");
  setModificationTime(dir_.file("link.tunic"), t + 1);
  EXPECT_EQ(mostRecentSave(folder()), "link.tunic");
}

TEST_F(SaveSelection, DirectoryCompetesLikeAFile) {
  save("a.tunic", t);
  ASSERT_TRUE(std::filesystem::create_directory(dir_.file("z.tunic")));
  setModificationTime(dir_.file("z.tunic"), t + 1);
  EXPECT_EQ(mostRecentSave(folder()), "z.tunic");
}

TEST_F(SaveSelection, TimesBefore1970StillBeatTheStart) {
  save("old.tunic", std::int64_t{-86400} * 365 * 100);
  EXPECT_EQ(mostRecentSave(folder()), "old.tunic");
}

TEST_F(SaveSelection, NoSaveFileGivesEmptyName) {
  EXPECT_EQ(mostRecentSave(folder()), "");
  save("notes.txt", t);
  EXPECT_EQ(mostRecentSave(folder()), "");
}

TEST_F(SaveSelection, UnlistableFolderRaises) {
  const std::string missing = dir_.file("missing");
  try {
    mostRecentSave(missing);
    FAIL() << "no exception";
  } catch (const platform::IoError& error) {
    EXPECT_EQ(std::string(error.what()),
              "open " + missing + ": " + platform::errorText(test_support::systemErrors().missingFolder));
  }
  EXPECT_THROW(mostRecentSave(""), platform::IoError);
  EXPECT_THROW(mostRecentSave(save("file.tunic", t)), platform::IoError);
}

}  // namespace
}  // namespace waymarrow
