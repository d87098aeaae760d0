// The spoiler-log reader and the spoiler-based report: the input is the
// spoiler log, read together with a fixed small save whose portal lines name
// doors the log may or may not pair (the shop portals, a door the tables do
// not know, a door named twice).
//
// Besides the report's own properties (66 scenes, counters never negative,
// valid JSON that the indented layout re-compacts to), a scene's entrance
// Undiscovered never exceeds its Total and the counters agree with the log.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "game/locations.h"
#include "property.h"
#include "readers/spoiler.h"
#include "report/json.h"
#include "routes/log_part_memo.h"
#include "report_checks.h"
#include "support/file_setup.h"
#include "support/temp_dir.h"

using namespace waymarrow;

namespace {

constexpr std::string_view fixedSave =
    "randomizer|1\n"
    "randomizer entrance rando enabled|1\n"
    "seed|1739204481\n"
    "last spawn scene name|Overworld Redux\n"
    "randomizer entered portal Windmill Exit|1\n"
    "randomizer entered portal Swamp Upper Entrance|1\n"
    "randomizer entered portal Windmill Shop|1\n"
    "randomizer entered portal Shop Portal|1\n"
    "randomizer entered portal Shop|1\n"
    "randomizer entered portal Cube Cave Exit|1\n"
    "randomizer entered portal Cube Cave Exit|1\n"
    "randomizer entered portal Nowhere Door|1\n"
    "randomizer entered portal Old House Waterfall Exit|1\r\n"
    "last spawn scene name|No Such Scene\n"
    "last spawn scene name|Windmill\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const test_support::TempDir scratch("fuzz-spoiler");
  // The save and the log share the folder: only names ending in ".tunic"
  // count as saves.
  static const std::string logPath = [] {
    scratch.write("Slot_1.tunic", fixedSave);
    return scratch.file("Spoiler.log");
  }();
  static const std::string currentScene = TranslateScene("Windmill").name;

  std::string_view log(reinterpret_cast<const char*>(data), size);
  scratch.write("Spoiler.log", log);

  Save report = parseWithSpoiler(scratch.path(), logPath);
  fuzz::checkReport(report, fuzz::ReportKind::Spoiler);

  fuzz::check(report.Debug.Name == "Slot_1.tunic", "the newest save's name is the report's Name");
  fuzz::check(report.Debug.Randomized && report.Debug.EntranceRando && !report.Debug.FixedShops &&
                  report.Debug.Seed == "1739204481" && report.Scene == currentScene,
              "the save's key lines take effect whatever the log holds");
  if (log.find(" -- ") == std::string_view::npos) {
    fuzz::check(report.Totals.Entrances.Total == 0, "no entrance line, no entrance total");
  }
  if (log.find(": ") == std::string_view::npos) {
    fuzz::check(report.Totals.Checks.Total == 0, "no check line, no checks");
  }
  if (log.find("Seed: ") == std::string_view::npos) {
    fuzz::check(report.Debug.SpoilerSeed.empty(), "no seed line, no spoiler seed");
  }

  // Built as a route that keeps the log's part builds it: from a part read
  // now (the kept one was another input's, maybe of the same size), then
  // from the kept one, the text is the one read straight.
  static LogPartMemo logParts;
  const platform::FileContent content = test_support::contentOf(log);
  const SaveFile save{"Slot_1.tunic", test_support::contentOf(fixedSave)};
  std::string direct;
  appendReportJson(direct, report);
  for (int round = 0; round < 2; ++round) {
    std::string kept;
    appendReportJson(kept, reportWithSpoiler(*logParts.partOf(content, logPath), save));
    fuzz::check(kept == direct, "a report built on the kept part of the log is the one built on the log");
  }
  return 0;
}
