/*
 * Runs callerText over a table of paths, from several folders deep to empty, comparing the whole
 * text each time.
 */
#include "log/caller_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

namespace waymarrow {
namespace {

TEST(CallerText, LastTwoPathComponentsAndLine) {
  const struct {
    std::string_view file;
    std::uint_least32_t line;
    std::string_view text;
  } cases[] = {
      {"/work/main/src/log/logger.cpp", 12, "log/logger.cpp:12"},
      {"src/routes/routes.cpp", 7, "routes/routes.cpp:7"},
      {"a/b/c/d.cpp", 1, "c/d.cpp:1"},
      {"dir/file.cpp", 30, "dir/file.cpp:30"},  // one slash: the whole path
      {"/file.cpp", 4, "/file.cpp:4"},
      {"file.cpp", 0, "file.cpp:0"},
      {"", 5, ":5"},
  };
  for (const auto& c : cases) {
    // EXPECT_EQ lets the loop go on after a mismatch, so the path is printed to tell which case
    // failed.
    EXPECT_EQ(callerText(c.file, c.line), c.text) << c.file;
  }
}


}  // namespace
}  // namespace waymarrow
