#include "settings/path_checks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/platform.h"
#include "support/file_setup.h"
#include "support/temp_dir.h"

namespace waymarrow {
namespace {

using Kind = SettingsProblem::Kind;

class PathChecks : public ::testing::Test {
 protected:
  void SetUp() override {
    temp_.write("Spoiler.log", "Seed: 1\n");
    std::filesystem::create_directory(temp_.path() / "saves");
    temp_.write("saves/Slot_0.tunic", "seed|1\n");
    std::filesystem::create_directory(temp_.path() / "empty");
    // Near misses: names that hold ".tunic" but do not end in it.
    std::filesystem::create_directory(temp_.path() / "others");
    temp_.write("others/Slot_0.tunic.bak", "");
    temp_.write("others/tunic", "");
  }
  std::string path(const std::string& name) const { return temp_.file(name); }

  test_support::TempDir temp_{"path-checks"};
};

struct Case {
  std::string path;
  std::optional<Kind> problem;
};

// Every problem names the setting and the path as set.
void expectProblem(const std::optional<SettingsProblem>& found, const Case& c,
                   const std::string& key) {
  SCOPED_TRACE(c.path);
  ASSERT_EQ(found.has_value(), c.problem.has_value()) << (found ? found->message : "");
  if (!found) return;
  EXPECT_EQ(found->kind, *c.problem) << found->message;
  EXPECT_EQ(found->key, key);
  ASSERT_GE(found->fields.size(), 1u);
  EXPECT_EQ(found->fields[0], (OwnedLogField{"path", c.path}));
}

TEST_F(PathChecks, SaveFolderMustBeAFolderHoldingASave) {
  const Case cases[] = {
      {path("saves"), std::nullopt},
      {path("saves") + "/", std::nullopt},
      {path("empty"), Kind::NoSave},
      {path("others"), Kind::NoSave},
      {path("missing"), Kind::NotFound},
      {path("Spoiler.log"), Kind::NotAFolder},
      {path("saves/Slot_0.tunic"), Kind::NotAFolder},
      // No shell read the path, so "~" is a folder of that name, and there
      // is none.
      {"~/waymarrow-no-such-folder/saves", Kind::HomeShorthand},
      {"~", Kind::HomeShorthand},
  };
  for (const Case& c : cases) expectProblem(saveFolderProblem(c.path), c, "saveFolder");
}

// Said in a player's words: most who write '~' never typed it in a shell.
TEST_F(PathChecks, LeadingTildeIsExplainedWithAWholePath) {
  const std::optional<SettingsProblem> found =
      spoilerLocationProblem("~/waymarrow-no-such/Spoiler.log");
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->message,
            "Path starts with '~', which is not read as your home folder here: write the whole "
            "path, e.g. /home/you/...");
}

TEST_F(PathChecks, SpoilerLocationMustBeARegularFile) {
  const Case cases[] = {
      {path("Spoiler.log"), std::nullopt},
      {path("missing.log"), Kind::NotFound},
      {path("saves"), Kind::NotAFile},
      {"~/waymarrow-no-such-folder/Spoiler.log", Kind::HomeShorthand},
  };
  for (const Case& c : cases) expectProblem(spoilerLocationProblem(c.path), c, "spoilerLocation");
}

// A path that exists as written is no mistake, '~' or not.
TEST_F(PathChecks, LeadingTildeThatNamesAFolderIsTaken) {
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(temp_.path());
  std::filesystem::create_directory("~");
  temp_.write("~/Slot_0.tunic", "seed|1\n");
  const std::optional<SettingsProblem> found = saveFolderProblem("~");
  std::filesystem::current_path(previous);
  EXPECT_FALSE(found.has_value()) << found->message;
}

// What stops the check itself is said with the system's reason.
TEST_F(PathChecks, PathThatCannotBeLookedAtGivesTheReason) {
  if (test_support::testsRunOnWindows)
    GTEST_SKIP() << "not on Windows: a file there is only a missing folder";
  const std::string below = path("Spoiler.log") + "/below";
  const platform::PathStatus status = platform::pathStatus(below);
  for (const auto& found : {saveFolderProblem(below), spoilerLocationProblem(below)}) {
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->kind, Kind::Unreachable);
    ASSERT_EQ(found->fields.size(), 2u);
    EXPECT_EQ(found->fields[0], (OwnedLogField{"path", below}));
    EXPECT_EQ(found->fields[1], (OwnedLogField{"error", status.error.text()}));
  }
}

}  // namespace
}  // namespace waymarrow
