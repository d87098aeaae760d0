#pragma once
// Reads the randomizer's spoiler log into the report: the spoiler seed, every
// check with its found flag and counters, the run's entrance total, and the
// map of entrance pairs for the second phase.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "report/save.h"

namespace waymarrow {

// Each door name of the log's entrance lines to the door at the other end.
using SpoilerMap = TextMap<std::string_view>;

// One pass over the log's lines, fed one line at a time in file order. The
// seed and every counter are set as each line comes. The log lists each
// area's checks together: a run of check lines of one area is gathered and
// filed into that scene's Checks map in one sort when the run ends, and the
// entrance pairs are gathered for finish(); no line costs an allocation of
// its own, nor a search and a shift in a map.
class SpoilerLogPass {
 public:
  explicit SpoilerLogPass(Save& report);

  void apply(std::string_view line);

  // Files the last run of checks and returns the entrance pairs. For a check
  // named twice in an area the later line's mark stands, and of two lines
  // pairing one door the later one's pairing. Call once, after the last line.
  SpoilerMap finish();

 private:
  // A piece of text in one of the buffers below.
  struct Text {
    std::uint32_t offset;
    std::uint32_t size;
  };
  struct Check {
    Text name;
    bool found;
  };
  struct Pair {
    Text first;
    Text second;
  };

  static Text keep(std::string& buffer, std::string_view text);
  static std::string_view view(const std::string& buffer, Text text) {
    return {buffer.data() + text.offset, text.size};
  }
  Scene* sceneNamed(std::string_view area);
  void fileRun();

  Save& report_;
  bool quiesce_ = false;
  // The scene of the last check line, and its name as the report holds it.
  Scene* lastScene_ = nullptr;
  std::string_view lastArea_;
  // The current run: its scene, its checks and their names' bytes.
  Scene* runScene_ = nullptr;
  std::vector<Check> runChecks_;
  std::string runText_;
  // The run as the map takes it; kept from run to run for its room.
  std::vector<std::pair<std::string_view, bool>> batch_;
  // Every entrance line's two names.
  std::vector<Pair> pairs_;
  std::string pairText_;
};

// Throws platform::IoError when the log cannot be opened.
SpoilerMap readSpoilerLog(const std::string& spoilerLoc, Save& report);

}  // namespace waymarrow
