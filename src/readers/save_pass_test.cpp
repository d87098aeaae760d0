#include "readers/save_pass.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "readers/line_reader.h"
#include "support/reader_checks.h"

namespace waymarrow {
namespace {

using test_support::linesText;
using test_support::LogCapture;
using test_support::member;
using test_support::setModificationTime;
using test_support::reportJson;
using test_support::TempDir;

// What the save pass did with a run of lines.
struct PassResult {
  Save report;
  std::vector<std::pair<std::string, std::string>> portals;      // door, whole line
  std::vector<std::pair<std::string, std::string>> sceneErrors;  // raw name, error text
};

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

// The save pass over a save that holds `lines`, each ended by a line feed.
PassResult applyLines(const std::vector<std::string>& lines) {
  PassResult result;
  const std::string text = linesText(lines);
  const SaveFile save{"Slot_1.tunic", test_support::contentOf(text)};
  applySave(save, result.report, collectSceneErrors(result), collectPortals(result));
  return result;
}

struct KeyLineCase {
  const char* name;
  std::vector<std::string> lines;
  Debug debug;
  std::string scene;
};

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
    EXPECT_TRUE(result.portals.empty()) << c.name;
  }
}

TEST(SaveLines, UnknownSceneReportsRawNameAndTranslationError) {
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
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Cube Cave Exit", lines[0]},
      {" Spaced ", lines[4]},
      {"Not A Door", lines[5]},
      {"Cube Cave Exit", lines[6]},
  };
  EXPECT_EQ(result.portals, expected);
  EXPECT_TRUE(result.report.Debug.Randomized);
}

class SavePass : public ::testing::Test {
 protected:
  PassResult read(std::string* name = nullptr) {
    PassResult result;
    const SaveFile save = readNewestSave(dir_.path().string());
    applySave(save, result.report, collectSceneErrors(result), collectPortals(result));
    if (name != nullptr) *name = save.name;
    return result;
  }

  TempDir dir_;
};

TEST_F(SavePass, ReadsTheNewestSaveLineByLine) {
  setModificationTime(dir_.write("a.tunic", "seed|older\n"), 1'000);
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

TEST_F(SavePass, OverlongLineEndsThePassWithAWarning) {
  const std::string longest(LineReader::maxLineBytes, 'x');
  dir_.write("s.tunic", linesText({"seed|before", longest, "randomizer entered portal Cube Cave Exit|1"}));
  LogCapture capture;
  PassResult result = read();
  EXPECT_EQ(result.report.Debug.Seed, "before");
  EXPECT_EQ(result.portals.size(), 1u);
  EXPECT_TRUE(capture.entries().empty());

  dir_.write("s.tunic", linesText({"seed|before", "", longest + "y", "seed|after",
                                   "randomizer entered portal Cube Cave Exit|1"}));
  result = read();
  EXPECT_EQ(result.report.Debug.Seed, "before");
  EXPECT_TRUE(result.portals.empty());
  const std::vector<boost::json::object> entries = capture.entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(member(entries[0], "level"), "warn");
  EXPECT_EQ(member(entries[0], "msg"), "Line too long: reading stopped");
  EXPECT_EQ(member(entries[0], "file"), "s.tunic");
  EXPECT_EQ(entries[0].at("line"), 3);
}

TEST_F(SavePass, FolderWithoutSaveReadsNothingAndRaisesNothing) {
  dir_.write("notes.txt", "seed|1\n");
  std::string name = "unset";
  const PassResult result = read(&name);
  EXPECT_EQ(name, "");
  EXPECT_EQ(reportJson(result.report), reportJson(Save{}));
}

}  // namespace
}  // namespace waymarrow
