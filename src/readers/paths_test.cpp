/*
 * Checks the lexical path rules with tables of inputs and expected results, without touching the
 * disk. The first table covers cleanPath alone, the second the cases joinPath adds, such as empty
 * parts.
 */
#include "readers/paths.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace waymarrow {
namespace {

TEST(Paths, CleanPath) {
  // In "abc/def/../../../ghi/jkl/../../../mno" the third ".." finds nothing left to remove and is
  // kept; "ghi" and "jkl" are then removed, the next ".." is kept too, and the result is
  // "../../mno". Names such as "..a" and "..." are plain segments, since no slash or end follows
  // their first one or two dots.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "."},
      {".", "."},
      {"./", "."},
      {"..", ".."},
      {"../", ".."},
      {"../..", "../.."},
      {"../../abc", "../../abc"},
      {"/", "/"},
      {"//", "/"},
      {"/..", "/"},
      {"/../..", "/"},
      {"abc", "abc"},
      {"abc/", "abc"},
      {"abc//", "abc"},
      {"/abc/", "/abc"},
      {"//abc//", "/abc"},
      {"abc//def//ghi", "abc/def/ghi"},
      {"abc/./def", "abc/def"},
      {"/./abc/def", "/abc/def"},
      {"abc/.", "abc"},
      {"abc/def/ghi/../jkl", "abc/def/jkl"},
      {"abc/def/../ghi/../jkl", "abc/jkl"},
      {"abc/def/..", "abc"},
      {"abc/def/../..", "."},
      {"/abc/def/../..", "/"},
      {"abc/def/../../..", ".."},
      {"/abc/def/../../..", "/"},
      {"abc/def/../../../ghi/jkl/../../../mno", "../../mno"},
      {"abc/./../def", "def"},
      {"abc//./../def", "def"},
      {"abc/../../././../def", "../../def"},
      {"..a/.b/...", "..a/.b/..."},
      {"a/../..b", "..b"},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(cleanPath(input), expected) << '"' << input << '"';
  }
}

TEST(Paths, JoinPath) {
  // A name with a leading slash does not replace the folder: "a/" and "/b" become "a///b", cleaned
  // to "a/b".
  const std::vector<std::pair<std::pair<std::string, std::string>, std::string>> cases = {
      {{"a", "b"}, "a/b"},
      {{"/saves/", "x.tunic"}, "/saves/x.tunic"},
      {{"saves//./", "x.tunic"}, "saves/x.tunic"},
      {{"./saves", "x.tunic"}, "saves/x.tunic"},
      {{"a/", "/b"}, "a/b"},
      {{"/tmp/saves/", ""}, "/tmp/saves"},
      {{"a", ""}, "a"},
      {{"", "b"}, "b"},
      {{"", ""}, ""},
      {{"a", ".."}, "."},
      {{"saves", ".tunic"}, "saves/.tunic"},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(joinPath(input.first, input.second), expected)
        << '"' << input.first << "\" + \"" << input.second << '"';
  }
}

}  // namespace
}  // namespace waymarrow
