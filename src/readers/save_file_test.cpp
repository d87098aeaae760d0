#include "readers/save_file.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "readers/line_reader.h"
#include "support/reader_checks.h"

namespace waymarrow {
namespace {

using test_support::linesText;
using test_support::reportJson;
using test_support::setModificationTime;
using test_support::TempDir;

// What the save pass did with a run of lines.
struct PassResult {
  Save report;
  // Owned strings, because the handlers receive views into a save's bytes, and read() drops that
  // save before its caller looks at the result.
  std::vector<std::pair<std::string, std::string>> portals;      // door, whole line
  std::vector<std::pair<std::string, std::string>> sceneErrors;  // raw name, error text
};

// The handler keeps a reference to `result`, so `result` must outlive it and stay in place while
// lines are applied.
SceneErrorHandler collectSceneErrors(PassResult& result) {
  return [&result](std::string_view raw, std::string_view error) {
    result.sceneErrors.emplace_back(raw, error);
  };
}

PortalHandler collectPortals(PassResult& result) {
  return [&result](std::string_view door, std::string_view line) {
    result.portals.emplace_back(door, line);
  };
}

// Applies the lines to one report in order, so a later line can override an earlier one. No
// LineReader is involved: each string reaches applySaveLine exactly as written, trailing blanks
// included.
PassResult applyLines(const std::vector<std::string>& lines) {
  PassResult result;
  const SceneErrorHandler onSceneError = collectSceneErrors(result);
  const PortalHandler onPortal = collectPortals(result);
  for (const std::string& line : lines) applySaveLine(line, result.report, onSceneError, onPortal);
  return result;
}

struct KeyLineCase {
  const char* name;
  std::vector<std::string> lines;
  Debug debug;
  std::string scene;
};

// Each flag is set on its own, with nothing derived: a case for "archipelago|1" has to pass true
// for both archipelago and randomized, as that one line sets both.
Debug flags(bool archipelago, bool randomized, bool hexQuest, bool entranceRando, bool fixedShops,
            std::string seed = "") {
  Debug debug;
  debug.Seed = std::move(seed);
  debug.Archipelago = archipelago;
  debug.Randomized = randomized;
  debug.HexQuest = hexQuest;
  debug.EntranceRando = entranceRando;
  debug.FixedShops = fixedShops;
  return debug;
}

TEST(SaveLines, KeyLinesSetFlagsSeedAndScene) {
  // Flag lines must match as a whole, so "archipelago|1|1" sets nothing, while seed and scene
  // lines take only the text between the first two bars: "seed|123|456" gives "123". Blanks in
  // that text are kept, hence the seed "2 ".
  const std::vector<KeyLineCase> cases = {
      {"archipelago sets both", {"archipelago|1"}, flags(true, true, false, false, false), ""},
      {"randomizer", {"randomizer|1"}, flags(false, true, false, false, false), ""},
      {"hexagon quest", {"randomizer hexagon quest enabled|1"}, flags(false, false, true, false, false), ""},
      {"entrance rando", {"randomizer entrance rando enabled|1"}, flags(false, false, false, true, false), ""},
      {"fixed shops", {"randomizer ER fixed shop|1"}, flags(false, false, false, false, true), ""},
      {"all flags", {"randomizer ER fixed shop|1", "archipelago|1", "randomizer hexagon quest enabled|1",
                     "randomizer entrance rando enabled|1"},
       flags(true, true, true, true, true), ""},
      {"other values, case and blanks set nothing",
       {"randomizer|0", "Randomizer|1", "randomizer|1 ", " archipelago|1", "archipelago|1|1",
        "randomizer ER fixed shop|true", "randomizer entrance rando enabled"},
       flags(false, false, false, false, false), ""},
      {"flags are never cleared", {"randomizer|1", "randomizer|0"}, flags(false, true, false, false, false), ""},
      {"seed", {"seed|123456"}, flags(false, false, false, false, false, "123456"), ""},
      {"seed with a third field", {"seed|123|456"}, flags(false, false, false, false, false, "123"), ""},
      {"empty seed replaces", {"seed|99", "seed|"}, flags(false, false, false, false, false, ""), ""},
      {"bare word seed ignored", {"seed|99", "seed", "Seed|1", "seed |2"},
       flags(false, false, false, false, false, "99"), ""},
      {"last seed wins", {"seed|1", "seed|2 "}, flags(false, false, false, false, false, "2 "), ""},
      {"scene", {"last spawn scene name|Overworld Redux"}, flags(false, false, false, false, false), "Overworld"},
      {"scene with a third field", {"last spawn scene name|frog cave main|x"},
       flags(false, false, false, false, false), "Frog's Domain"},
      {"unknown scene empties an earlier one", {"last spawn scene name|Overworld Redux", "last spawn scene name|Nowhere"},
       flags(false, false, false, false, false), ""},
      {"known scene after an unknown one", {"last spawn scene name|Nowhere", "last spawn scene name|Shop"},
       flags(false, false, false, false, false), "Shop"},
      {"display name is no raw name", {"last spawn scene name|Overworld"}, flags(false, false, false, false, false), ""},
  };
  for (const KeyLineCase& c : cases) {
    const PassResult result = applyLines(c.lines);
    Save expected;
    expected.Debug = c.debug;
    expected.Scene = c.scene;
    EXPECT_EQ(reportJson(result.report), reportJson(expected)) << c.name;
    // Some key lines share the "randomizer " start with portal lines, yet none may be handed on as
    // a door.
    EXPECT_TRUE(result.portals.empty()) << c.name;
  }
}

TEST(SaveLines, UnknownSceneReportsRawNameAndTranslationError) {
  // The first line sets a scene so that the next one has something to clear. "Nowhere|1" is cut at
  // its second bar before the lookup, and "Shop " misses because of its trailing blank.
  const PassResult result = applyLines({"last spawn scene name|Overworld Redux", "last spawn scene name|Nowhere|1",
                                        "last spawn scene name|", "last spawn scene name|Shop "});
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Nowhere", "unrecognized scene: Nowhere"},
      {"", "unrecognized scene: "},
      {"Shop ", "unrecognized scene: Shop "},
  };
  EXPECT_EQ(result.sceneErrors, expected);
  EXPECT_EQ(result.report.Scene, "");
}

TEST(SaveLines, PortalLinesPassTheirDoorNameAndWholeLine) {
  const std::vector<std::string> lines = {
      "randomizer entered portal Cube Cave Exit|1",
      "randomizer entered portal Cube Cave Exit|0",
      "randomizer entered portal |1",
      "randomizer entered portal a|b|1",
      "randomizer entered portal  Spaced |1",
      "randomizer entered portal Not A Door|1",
      "randomizer entered portal Cube Cave Exit|1",
      "randomizer|1",
  };
  const PassResult result = applyLines(lines);
  // "Not A Door" is passed on because the save pass checks no door table; that is left to the
  // handler. A repeated door is reported each time.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Cube Cave Exit", lines[0]},
      {" Spaced ", lines[4]},
      {"Not A Door", lines[5]},
      {"Cube Cave Exit", lines[6]},
  };
  EXPECT_EQ(result.portals, expected);
  EXPECT_TRUE(result.report.Debug.Randomized);
}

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

TEST(SavePath, CleanPath) {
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

TEST(SavePath, JoinPath) {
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

class SavePass : public ::testing::Test {
 protected:
  PassResult read(std::string* name = nullptr) {
    PassResult result;
    const std::string chosen = readSave(dir_.path().string(), result.report, collectSceneErrors(result), collectPortals(result));
    if (name != nullptr) *name = chosen;
    return result;
  }

  // GoogleTest builds a new fixture object for each test, so no test sees another's files.
  TempDir dir_;
};

TEST_F(SavePass, ReadsTheNewestSaveLineByLine) {
  // Times are set explicitly, as two files written back to back could otherwise be too close to
  // order.
  setModificationTime(dir_.write("a.tunic", "seed|older\n"), 1'000);
  // Carriage returns must be gone before matching, or "archipelago|1" would fail its whole-line
  // comparison. The last line has no line ending and must still be read.
  const std::string text =
      "archipelago|1\r\n"
      "seed|4242|x\r\n"
      "unrelated|1\r\n"
      "last spawn scene name|CubeRoom\r\n"
      "randomizer entered portal Cube Cave Exit|1\r\n"
      "randomizer entered portal Stick House Exit|1";
  setModificationTime(dir_.write("b.tunic", text), 2'000);
  std::string name;
  const PassResult result = read(&name);
  EXPECT_EQ(name, "b.tunic");
  Save expected;
  expected.Debug = flags(true, true, false, false, false, "4242");
  expected.Scene = "Cube Cave";
  EXPECT_EQ(reportJson(result.report), reportJson(expected));
  const std::vector<std::pair<std::string, std::string>> portals = {
      {"Cube Cave Exit", "randomizer entered portal Cube Cave Exit|1"},
      {"Stick House Exit", "randomizer entered portal Stick House Exit|1"},
  };
  EXPECT_EQ(result.portals, portals);
}

TEST_F(SavePass, OverlongLineEndsThePassQuietly) {
  const std::string longest(LineReader::maxLineBytes, 'x');
  dir_.write("s.tunic", linesText({"seed|before", longest, "randomizer entered portal Cube Cave Exit|1"}));
  PassResult result = read();
  EXPECT_EQ(result.report.Debug.Seed, "before");
  EXPECT_EQ(result.portals.size(), 1u);

  dir_.write("s.tunic", linesText({"seed|before", longest + "y", "seed|after",
                                   "randomizer entered portal Cube Cave Exit|1"}));
  result = read();
  EXPECT_EQ(result.report.Debug.Seed, "before");
  EXPECT_TRUE(result.portals.empty());
}

TEST_F(SavePass, FolderWithoutSaveReadsNothingAndRaisesNothing) {
  dir_.write("notes.txt", "seed|1\n");
  // If read() never copied the name out, this marker would remain and show in the failure.
  std::string name = "unset";
  const PassResult result = read(&name);
  EXPECT_EQ(name, "");
  EXPECT_EQ(reportJson(result.report), reportJson(Save{}));
}

TEST_F(SavePass, DirectoryChosenAsSaveReadsNothing) {
  setModificationTime(dir_.write("a.tunic", "seed|1\n"), 1'000);
  ASSERT_TRUE(std::filesystem::create_directory(dir_.file("z.tunic")));
  setModificationTime(dir_.file("z.tunic"), 2'000);
  std::string name;
  const PassResult result = read(&name);
  EXPECT_EQ(name, "z.tunic");
  EXPECT_EQ(result.report.Debug.Seed, "");
}

TEST_F(SavePass, SaveThatCannotBeOpenedRaisesWithPathAndReason) {
  WAYMARROW_NEEDS_SYMLINKS();
  ASSERT_EQ(test_support::makeSymlink("nowhere", dir_.file("dangling.tunic")), "");
  try {
    read();
    FAIL() << "no exception";
  } catch (const platform::IoError& error) {
    EXPECT_EQ(std::string(error.what()), "open " + dir_.file("dangling.tunic") + ": No such file or directory");
  }
}

TEST(SavePassFolder, MissingFolderRaises) {
  Save report;
  const SceneErrorHandler onSceneError = [](std::string_view, std::string_view) {};
  const PortalHandler onPortal = [](std::string_view, std::string_view) {};
  EXPECT_THROW(readSave("/nonexistent/waymarrow/saves", report, onSceneError, onPortal), platform::IoError);
  EXPECT_THROW(readSave("", report, onSceneError, onPortal), platform::IoError);
}

}  // namespace
}  // namespace waymarrow
