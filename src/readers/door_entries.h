#pragma once
// The areas' Entrances maps as both readers fill them. Every key of such a
// map is a door of the door tables, so an entry is one slot per door; the
// maps, the areas' entrance counters and the undiscovered doors are written
// once, at the end, each area in the order of its door names, with no
// search or sort per request.
#include <cstdint>
#include <string_view>
#include <vector>

#include "game/door_lookup.h"
#include "report/save.h"

namespace waymarrow {

// Whether an undiscovered door also counts in its area's entrance Total (the
// spoiler-based report lists every door of an area in that total; the
// spoiler-less report counts only recorded entrance ends there).
enum class UndiscoveredInTotal { No, Yes };

class DoorEntries {
 public:
  DoorEntries();

  // The door was gone through: it is never listed as undiscovered.
  void enter(const DoorInfo& door) { doors_[door.number].entered = true; }

  // One entrance end recorded: the entry for `door` is `destination` (a
  // later call for the same door replaces it) and the door's area counts
  // one more entrance. The door counts as entered. The text must outlive
  // the report.
  void record(const DoorInfo& door, std::string_view destination) {
    Slot& slot = doors_[door.number];
    slot.destination = destination;
    slot.ends += 1;
    slot.entered = true;
  }

  // Writes every area's entries into its Entrances map and its counters:
  // each recorded door with its destination, each door never entered with
  // an empty one, counted as undiscovered in its area and for the run.
  // `report` is one that emptySave made, its Entrances maps still empty.
  void writeInto(Save& report, UndiscoveredInTotal countInTotal) const;

 private:
  struct Slot {
    std::string_view destination;
    std::uint32_t ends = 0;  // entrance ends recorded; any means the door has an entry
    bool entered = false;
  };
  std::vector<Slot> doors_;  // by door number
};

}  // namespace waymarrow
