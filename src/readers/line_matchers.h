#pragma once
// Hand-written matchers for the three line patterns on the readers' hot path.
// Each gives exactly the match and the groups that its compiled pattern in
// tests/patterns/line_patterns.h gives (RE2, Latin-1, leftmost-first, greedy groups), on
// any bytes at all; the patterns stay the definition, and the tests and the
// differential fuzz target hold the two side by side. The groups are views
// into the line.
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
std::optional<EntranceLineMatch> matchEntranceLine(std::string_view line);

}  // namespace waymarrow
