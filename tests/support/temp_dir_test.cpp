#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace waymarrow::test_support {
namespace {

namespace fs = std::filesystem;

TEST(TempDir, HoldsFilesAndGoesWithThem) {
  fs::path kept;
  {
    const TempDir dir("unit");
    kept = dir.path();
    EXPECT_TRUE(fs::is_directory(kept));
    // Compared with a separator at the end of both: Windows names the
    // temporary folder with one.
    EXPECT_EQ(kept.parent_path() / "", fs::temp_directory_path() / "");
    EXPECT_TRUE(kept.filename().string().starts_with("waymarrow-unit-")) << kept;
    const std::string file = dir.write("a.txt", std::string("x\0y", 3));
    EXPECT_EQ(file, dir.file("a.txt"));
    std::ifstream in(file, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), std::string("x\0y", 3));
    fs::create_directory(dir.path() / "sub");
    dir.write("sub/b.txt", "b");
    const TempDir other("unit");
    EXPECT_NE(other.path(), kept);
  }
  EXPECT_FALSE(fs::exists(kept)) << kept;
}

// Both death-test styles: the child forked where it stands and the child
// that runs the test again from the start.
class TempDirDeathTest : public ::testing::TestWithParam<const char*> {};

// A folder made in the child that then exits goes with the child.
TEST_P(TempDirDeathTest, FolderOfAnExitingChildIsRemoved) {
  GTEST_FLAG_SET(death_test_style, GetParam());
  std::string said;
  const auto heard = [&said](const std::string& err) {
    said = err;
    return true;
  };
  EXPECT_EXIT(
      {
        const TempDir dir("death");
        std::fprintf(stderr, "[%s]", dir.path().string().c_str());
        std::fflush(stderr);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), ::testing::Truly(heard));
  const std::size_t open = said.find('['), close = said.find(']', open);
  ASSERT_NE(close, std::string::npos) << said;
  const fs::path made = said.substr(open + 1, close - open - 1);
  EXPECT_TRUE(made.filename().string().starts_with("waymarrow-death-")) << made;
  EXPECT_FALSE(fs::exists(made)) << made;
}

// A forked child inherits the parent's folder, and leaves it to the parent.
TEST_P(TempDirDeathTest, ExitingChildLeavesTheParentsFolder) {
  GTEST_FLAG_SET(death_test_style, GetParam());
  const TempDir dir("death");
  dir.write("kept", "x");
  EXPECT_EXIT(std::exit(0), ::testing::ExitedWithCode(0), "");
  EXPECT_TRUE(fs::exists(dir.file("kept")));
}

INSTANTIATE_TEST_SUITE_P(Styles, TempDirDeathTest, ::testing::Values("fast", "threadsafe"));

}  // namespace
}  // namespace waymarrow::test_support
