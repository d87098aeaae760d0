// The report writer and the indented layout on reports built from fuzzed
// strings: scene keys, check names, door names and destinations, the debug
// strings and any counter values. The text must parse back with Boost.JSON
// to the same strings (where they were valid UTF-8) and numbers, with the
// report's escaping, and the indented layout must re-compact to it. With
// bit 5 of the first byte the report starts as emptySave() and keys and
// destinations may be the tables' own names: an area's key, and a door's in
// its own area, the writer copies from its escaped table text instead of
// escaping them.
#include <cstddef>
#include <cstdint>
#include <string>

#include <string_view>
#include <vector>

#include "byte_source.h"
#include "game/door_lookup.h"
#include "game/locations.h"
#include "report/save.h"
#include "report_checks.h"

using namespace waymarrow;

namespace {

// Every door name of the tables (their own text) and the shop portal.
const std::vector<std::string_view>& tableNames() {
  static const std::vector<std::string_view> names = [] {
    std::vector<std::string_view> all;
    for (const AreaDoors& area : doorsByArea()) {
      for (const DoorInfo* door : area.byName) all.push_back(door->name);
    }
    all.push_back(shopPortal);
    return all;
  }();
  return names;
}

// A byte with its top bit set and the byte after it pick a name of the
// tables; otherwise a fuzzed text follows.
std::string_view name(fuzz::ByteSource& in, Save& report, bool tables) {
  const std::uint8_t pick = tables ? in.byte() : 0;
  if (pick & 0x80) {
    const std::size_t number = (std::size_t{pick & 0x7Fu} << 8) | in.byte();
    return tableNames()[number % tableNames().size()];
  }
  return report.text.copyOf(in.text());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::ByteSource in(data, size);
  std::uint8_t flags = in.byte();
  const bool tables = (flags & 32) != 0;
  Save report = tables ? emptySave() : Save{};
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
    // An area of the tables by position, or a fuzzed key.
    const std::uint8_t area = tables ? in.byte() : 0;
    Scene& scene = (area & 0x80) ? report.Scenes.nth((area & 0x7F) % report.Scenes.size())->second
                                 : report.Scenes[report.text.copyOf(in.text())];
    std::uint8_t shape = in.byte();
    if (shape & 1) {
      scene.Totals.Entrances.Total = in.integer();
      scene.Totals.Checks.Undiscovered = in.integer();
    }
    std::size_t checks = (shape >> 1) & 7;
    for (std::size_t c = 0; c < checks; ++c) scene.Checks[report.text.copyOf(in.text())] = in.flag();
    std::size_t doors = (shape >> 4) & 7;
    for (std::size_t d = 0; d < doors; ++d) {
      const std::string_view door = name(in, report, tables);
      scene.Entrances[door] = name(in, report, tables);
    }
  }
  fuzz::checkReport(report, fuzz::ReportKind::Written);
  return 0;
}
