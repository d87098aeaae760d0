#pragma once
// The areas' Entrances maps as both readers fill them. Every key of such a
// map is a door of the door tables, so an entry is one slot per door; the
// maps are written once, at the end, each in the order of its area's door
// names, with no search or sort per request.
#include <string_view>
#include <vector>

#include "game/door_lookup.h"
#include "report/save.h"

namespace waymarrow {

// The report's scene of a door's area: found by its position when the
// report has the scenes emptySave gives it, else by name.
Scene& sceneOf(Save& report, const std::string& scene, std::size_t sceneIndex);

class DoorEntries {
 public:
  DoorEntries();

  // The entry for `door` is `destination`; a later call for the same door
  // replaces it. The text must outlive the report.
  void set(const DoorInfo& door, std::string_view destination);

  // Writes every entry set into its area's Entrances map of `report`.
  void writeInto(Save& report) const;

 private:
  std::vector<std::string_view> destinations_;  // by door number
  std::vector<bool> filed_;
};

// Whether an undiscovered door also counts in its area's entrance Total (the
// spoiler-based report lists every door of an area in that total; the
// spoiler-less report counts only recorded entrance ends there).
enum class UndiscoveredInTotal { No, Yes };

// The pass both readers end with: every door of the tables whose `entered`
// flag (by door number) is clear is an entry with an empty destination and
// counts as undiscovered, in its area and for the run.
void markUndiscovered(const std::vector<bool>& entered, Save& report, DoorEntries& entries,
                      UndiscoveredInTotal countInTotal);

}  // namespace waymarrow
