#pragma once
// Hand-written matchers for the three line patterns on the readers' hot path.
// Each gives exactly the match and the groups that its RE2 pattern in
// tests/patterns/line_patterns.h gives (Latin-1, leftmost-first, greedy
// groups), on any bytes at all; the patterns stay the definition, and the
// tests and the differential fuzz target hold the two side by side. The
// groups are views into the line.
#include <optional>
#include <string_view>

namespace waymarrow {

// portalRegex: ^randomizer entered portal ([^|]+)\|1$  -> the door name.
std::optional<std::string_view> matchPortalLine(std::string_view line);

// itemRegex: ^\s+([-x]) ([^-]+) - ([^:]+):  (with its trailing blank).
struct CheckLineMatch {
  std::string_view mark;   // "-" or "x"
  std::string_view area;
  std::string_view check;
};
std::optional<CheckLineMatch> matchCheckLine(std::string_view line);

// entranceRegex: \s+- (.+) -- (.+)$
struct EntranceLineMatch {
  std::string_view first;
  std::string_view second;
};
// `separatorFrom`: the caller knows that no " -- " has its hyphens before
// that offset, so the search for the separator starts there.
std::optional<EntranceLineMatch> matchEntranceLine(std::string_view line, std::size_t separatorFrom = 1);

// Where a check line's " -- " can start at the earliest: after its area's
// " - " (the area holds no hyphen, the mark and the blanks before it no two).
inline std::size_t separatorFromCheck(std::string_view line, const CheckLineMatch& check) {
  // The area ends one blank before the hyphen of " - ", whose next byte is a
  // blank too: a separator's first hyphen comes after that.
  return static_cast<std::size_t>(check.area.data() + check.area.size() - line.data()) + 2;
}

}  // namespace waymarrow
