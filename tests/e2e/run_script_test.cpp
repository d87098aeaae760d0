// End-to-end tests of run.sh: standard output carries the service's lines
// alone, and a folder that does not exist ends it before anything is built.
#include <stdlib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "service_process.h"

namespace {

using namespace waymarrow::e2e;

const std::string runScript = (fs::path(WAYMARROW_SOURCE_DIR) / "run.sh").string();

TEST(RunScript, MissingFolderIsOneLineAndAFailureBeforeBuilding) {
  WAYMARROW_SKIP_ON_WINDOWS("run.sh is a Linux script");
  TempDir dir;
  TempDir build;  // empty: a build would fill it
  ASSERT_EQ(::setenv("WAYMARROW_BUILD_DIR", build.path().c_str(), 1), 0);
  const std::string missing = (dir.path() / "no such folder").string();
  Service script(dir.path());
  script.setCommand({"/bin/bash", runScript, missing});
  script.start();
  const std::optional<int> status = script.waitForExit();
  ASSERT_TRUE(status.has_value());
  EXPECT_NE(*status, 0);
  EXPECT_EQ(script.out(), "");
  EXPECT_EQ(script.err(), "run.sh: no such folder: " + missing + "\n");
  EXPECT_TRUE(fs::is_empty(build.path()));
}

// The build folder these tests were built in: the build is then a no-op
// that still reports on its output.
TEST(RunScript, StdoutHoldsOnlyTheServicesNotice) {
  WAYMARROW_SKIP_ON_WINDOWS("run.sh builds and runs the Linux service");
  if (!targetIsOwnBuild) {
    GTEST_SKIP() << "run.sh runs the executable of this build folder, not the one under test";
  }
  TempDir dir;
  fs::create_directory(dir.path() / "saves");
  writeSettings(dir.path(), "saves", "Spoiler.log");
  const std::string build = fs::read_symlink("/proc/self/exe").parent_path().string();
  ASSERT_EQ(::setenv("WAYMARROW_BUILD_DIR", build.c_str(), 1), 0);
  waitUntilPortFree();
  Service script(dir.path());
  script.setCommand({"/bin/bash", runScript, dir.path().string()});
  script.start();
  ASSERT_TRUE(script.waitUntilListening()) << script.out() << script.err();
  EXPECT_TRUE(Service::eventually([&] { return script.out().ends_with("\n"); }));
  const std::string out = script.out();
  EXPECT_TRUE(out == "\xE2\x87\xA8 http server started on [::]:8000\n" ||
              out == "\xE2\x87\xA8 http server started on 0.0.0.0:8000\n")
      << out;
}

}  // namespace
