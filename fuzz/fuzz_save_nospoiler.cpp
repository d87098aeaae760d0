// The save pass and the spoiler-less pairing on a save made of the input.
// Input: a flag byte, then the save's bytes; bit 0 of the flag byte puts the
// line "randomizer ER fixed shop|1" in front, which changes the length of
// the shop window and so how far the pairing reaches.
//
// Besides the report's own properties (66 scenes, counters never negative,
// valid JSON that the indented layout re-compacts to), the flags and the
// counters must agree with the lines in the save.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "byte_source.h"
#include "property.h"
#include "readers/nospoiler.h"
#include "report_checks.h"
#include "support/temp_dir.h"

using namespace waymarrow;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const test_support::TempDir scratch("fuzz-save");

  fuzz::ByteSource in(data, size);
  bool fixedShop = in.flag();
  std::string save = fixedShop ? "randomizer ER fixed shop|1\n" : "";
  save += in.rest();
  scratch.write("Slot_0.tunic", save);

  Save report = parseWithoutSpoiler(scratch.path());
  fuzz::checkReport(report, fuzz::ReportKind::NoSpoiler);

  if (fixedShop) fuzz::check(report.Debug.FixedShops, "the fixed-shop line sets FixedShops");
  if (save.find("randomizer entered portal ") == std::string::npos) {
    fuzz::check(report.Totals.Entrances.Total == 0 &&
                    report.Totals.Entrances.Undiscovered == fuzz::doorCount(),
                "without portal lines nothing is paired and every door is undiscovered");
  }
  if (save.find("archipelago|1") == std::string::npos &&
      save.find("randomizer|1") == std::string::npos) {
    fuzz::check(!report.Debug.Randomized, "Randomized needs its key line");
  }
  if (report.Debug.Archipelago) fuzz::check(report.Debug.Randomized, "archipelago implies randomized");
  if (save.find("seed|") == std::string::npos) fuzz::check(report.Debug.Seed.empty(), "no seed line, no seed");
  return 0;
}
