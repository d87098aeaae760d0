// The report writer and the indented layout on reports built from fuzzed
// strings: scene keys, check names, door names and destinations, the debug
// strings and any counter values. The text must parse back with Boost.JSON
// to the same strings (where they were valid UTF-8) and numbers, with the
// report's escaping, and the indented layout must re-compact to it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "byte_source.h"
#include "report/save.h"
#include "report_checks.h"

using namespace waymarrow;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::ByteSource in(data, size);
  Save report;
  std::uint8_t flags = in.byte();
  report.Debug.Archipelago = flags & 1;
  report.Debug.Randomized = flags & 2;
  report.Debug.HexQuest = flags & 4;
  report.Debug.EntranceRando = flags & 8;
  report.Debug.FixedShops = flags & 16;
  report.Debug.Name = in.text();
  report.Debug.Seed = in.text();
  report.Debug.SpoilerSeed = in.text();
  report.Scene = in.text();
  report.Totals.Entrances.Total = in.integer();
  report.Totals.Entrances.Undiscovered = in.integer();
  report.Totals.Checks.Total = in.integer();
  report.Totals.Checks.Undiscovered = in.integer();
  std::size_t scenes = in.below(8);
  for (std::size_t s = 0; s < scenes && !in.empty(); ++s) {
    Scene& scene = report.Scenes[report.text.copyOf(in.text())];
    std::uint8_t shape = in.byte();
    if (shape & 1) {
      scene.Totals.Entrances.Total = in.integer();
      scene.Totals.Checks.Undiscovered = in.integer();
    }
    std::size_t checks = (shape >> 1) & 7;
    for (std::size_t c = 0; c < checks; ++c) scene.Checks[report.text.copyOf(in.text())] = in.flag();
    std::size_t doors = (shape >> 4) & 7;
    for (std::size_t d = 0; d < doors; ++d) {
      const std::string_view door = report.text.copyOf(in.text());
      scene.Entrances[door] = report.text.copyOf(in.text());
    }
  }
  fuzz::checkReport(report, fuzz::ReportKind::Written);
  return 0;
}
