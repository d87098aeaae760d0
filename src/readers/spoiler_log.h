#pragma once
// Reads the randomizer's spoiler log into the report: the spoiler seed, every
// check with its found flag and counters, the run's entrance total, and the
// map of entrance pairs for the second phase.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "readers/input_files.h"
#include "report/save.h"

namespace waymarrow {

// Each door name of the log's entrance lines to the door at the other end.
using SpoilerMap = TextMap<std::string_view>;

// One pass over the log's lines, fed one line at a time in file order. The
// seed and every counter are set as each line comes; the checks and the
// entrance pairs are collected as views of the lines, which must outlive
// the report, and ordered once in finish(), so the order in which the log
// lists areas costs nothing.
class SpoilerLogPass {
 public:
  // `report` is one that emptySave made, with no check filed yet: each area
  // has its scene at the place emptySave gives it.
  // `logBytes`, the log's size, sets the room made for its checks at first
  // (some fifty bytes a line), the doors' count that for entrance lines.
  explicit SpoilerLogPass(Save& report, std::size_t logBytes = 0);

  void apply(std::string_view line);

  // Files every check into its scene's Checks map and returns the entrance
  // pairs. For a check named twice in an area the later line's mark stands,
  // and of two lines pairing one door the later one's pairing. Call once,
  // after the last line.
  SpoilerMap finish();

 private:
  struct Check {
    std::string_view name;
    std::uint32_t scene;  // index in the report's Scenes
    bool found;
  };
  struct Direction {
    std::string_view door;
    std::string_view destination;
  };

  // Looks an area up among the report's scenes and remembers it as the last.
  std::uint32_t sceneNamed(std::string_view area);

  Save& report_;
  bool quiesce_ = false;
  // The last check line's area and its scene, as most lines repeat it.
  std::string_view lastArea_;
  std::uint32_t lastScene_ = 0;
  std::vector<Check> checks_;
  // Both directions of every entrance line, in line order.
  std::vector<Direction> directions_;
};

// The pass over every line of the log's bytes. The report takes a share of
// the bytes, which its check names and the map's door names are views into.
// An over-long line ends the pass with a warning naming `logName` and the
// line.
SpoilerMap applySpoilerLog(const platform::FileContent& log, std::string_view logName, Save& report);

}  // namespace waymarrow
