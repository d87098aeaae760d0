#pragma once
// Hand-written matchers for the three line patterns on the readers' hot path.
// Each gives exactly the match and the groups that its RE2 pattern in
// tests/patterns/line_patterns.h gives (Latin-1, leftmost-first, greedy
// groups), on any bytes at all; the patterns stay the definition, and the
// tests and the differential fuzz target hold the two side by side. The
// groups are views into the line. Inline, as the readers call them for
// every line: a call and its returned record cost as much as the test.
#include <cstddef>
#include <optional>
#include <string_view>

namespace waymarrow {

// The matchers' shared pieces.
namespace line_matchers_detail {

inline constexpr std::string_view portalPrefix = "randomizer entered portal ";
inline constexpr std::string_view portalSuffix = "|1";
inline constexpr std::size_t npos = std::string_view::npos;

// line[from, to) without substr's range test: every caller has checked it.
inline std::string_view piece(std::string_view line, std::size_t from, std::size_t to) {
  return {line.data() + from, to - from};
}

// RE2's \s: tab, line feed, form feed, carriage return and space (not the
// vertical tab, and no byte above 0x7F).
inline bool isPatternSpace(char c) {
  // One bit per byte value up to the blank: 9, 10, 12, 13 and 32.
  const auto u = static_cast<unsigned char>(c);
  return u <= ' ' && ((0x100003600ull >> u) & 1) != 0;
}

// Start of the last " -- " that leaves at least one byte after it, or npos.
inline std::size_t lastSeparator(std::string_view line, std::size_t from) {
  const std::size_t n = line.size();
  if (n < 5) return npos;
  // The separator starts at n - 5 at the latest, so its hyphens at n - 4.
  std::size_t last = npos;
  for (std::size_t p = line.find('-', from < 1 ? 1 : from); p != npos && p <= n - 4; p = line.find('-', p + 1)) {
    if (line[p - 1] == ' ' && line[p + 1] == '-' && line[p + 2] == ' ') last = p - 1;
  }
  return last;
}

// Position of the first `c` in line[from, to), or npos.
inline std::size_t findBefore(std::string_view line, char c, std::size_t from, std::size_t to) {
  const std::size_t at = line.find(c, from);
  return at < to ? at : npos;
}

}  // namespace line_matchers_detail

// portalRegex: ^randomizer entered portal ([^|]+)\|1$  -> the door name.
[[gnu::always_inline]] inline std::optional<std::string_view> matchPortalLine(std::string_view line) {
  using namespace line_matchers_detail;
  if (!line.starts_with(portalPrefix)) return std::nullopt;
  const std::string_view rest = piece(line, portalPrefix.size(), line.size());
  // [^|]+ cannot step over a bar, so the bar before the final "1" must be
  // the first one after the prefix, and the name before it is not empty.
  if (rest.size() <= portalSuffix.size() || !rest.ends_with(portalSuffix)) return std::nullopt;
  const std::string_view door = piece(rest, 0, rest.size() - portalSuffix.size());
  if (door.find('|') != npos) return std::nullopt;
  return door;
}

// itemRegex: ^\s+([-x]) ([^-]+) - ([^:]+):  (with its trailing blank).
struct CheckLineMatch {
  std::string_view mark;   // "-" or "x"
  std::string_view area;
  std::string_view check;
  bool likelyArea = false;  // the area is the `likelyArea` that was given
};
// `likelyArea`: an area without a hyphen, such as the last line's (most
// lines repeat it). A line naming it is told by one comparison, which also
// finds the hyphen of its " - " without a search.
[[gnu::always_inline]] inline std::optional<CheckLineMatch> matchCheckLine(std::string_view line,
                                                                           std::string_view likelyArea = {}) {
  using namespace line_matchers_detail;
  const std::size_t n = line.size();
  // \s+ takes the whole leading run: the mark is no white space, so giving
  // back a blank could never let the mark match.
  std::size_t k = 0;
  while (k < n && isPatternSpace(line[k])) ++k;
  if (k == 0 || k + 1 >= n) return std::nullopt;
  if ((line[k] != '-' && line[k] != 'x') || line[k + 1] != ' ') return std::nullopt;

  // The area holds no hyphen, so the hyphen of " - " is the first one after
  // the mark's blank, with a blank on either side and a non-empty area: the
  // likely area followed by " - " places it, as that area holds none either.
  const std::size_t areaStart = k + 2;
  std::size_t hyphen = areaStart + likelyArea.size() + 1;
  const bool likely = !likelyArea.empty() && hyphen + 1 < n && line[hyphen - 1] == ' ' && line[hyphen] == '-' &&
                      line[hyphen + 1] == ' ' && piece(line, areaStart, hyphen - 1) == likelyArea;
  if (!likely) {
    hyphen = line.find('-', areaStart);
    if (hyphen == npos || hyphen < areaStart + 2) return std::nullopt;
    if (line[hyphen - 1] != ' ' || hyphen + 1 >= n || line[hyphen + 1] != ' ') return std::nullopt;
  }

  // Likewise the check name ends at the first colon after " - ", which must
  // be followed by a blank.
  const std::size_t checkStart = hyphen + 2;
  const std::size_t colon = line.find(':', checkStart);
  if (colon == npos || colon == checkStart) return std::nullopt;
  if (colon + 1 >= n || line[colon + 1] != ' ') return std::nullopt;

  return CheckLineMatch{piece(line, k, k + 1), piece(line, areaStart, hyphen - 1), piece(line, checkStart, colon),
                        likely};
}

// entranceRegex: \s+- (.+) -- (.+)$
struct EntranceLineMatch {
  std::string_view first;
  std::string_view second;
};
// `separatorFrom`: the caller knows that no " -- " has its hyphens before
// that offset, so the search for the separator starts there.
[[gnu::always_inline]] inline std::optional<EntranceLineMatch> matchEntranceLine(std::string_view line, std::size_t separatorFrom = 1) {
  using namespace line_matchers_detail;
  // Most lines hold no " -- " at all: look for it first.
  const std::size_t separator = lastSeparator(line, separatorFrom);
  if (separator == npos) return std::nullopt;

  // The match starts at the leftmost white space run that is followed by
  // "- " and leaves a valid rest. Neither group can hold a line feed (.), so
  // the "- " must come after the last line feed; the run before it may hold
  // one. Every later "- " leaves a rest that is a suffix of the first one's,
  // with no more separators in it, so only the first "- " needs trying.
  std::size_t from = 1;  // a blank comes first
  // Searched forward: string_view's rfind goes byte by byte.
  for (std::size_t lineFeed = line.find('\n'); lineFeed != npos; lineFeed = line.find('\n', from)) from = lineFeed + 1;
  // Group 1 needs one byte before the separator, so the "- " must end two
  // bytes before it at the latest.
  const std::size_t to = separator >= 2 ? separator - 2 : 0;
  std::size_t dash = npos;
  while (true) {
    const std::size_t p = findBefore(line, '-', from, to);
    if (p == npos) return std::nullopt;
    if (line[p + 1] == ' ' && isPatternSpace(line[p - 1])) {
      dash = p;
      break;
    }
    from = p + 1;
  }

  // Group 1 is greedy: it ends at the last separator, which must leave it at
  // least one byte.
  const std::size_t firstStart = dash + 2;
  return EntranceLineMatch{piece(line, firstStart, separator), piece(line, separator + 4, line.size())};
}

// Where a check line's " -- " can start at the earliest: after its area's
// " - " (the area holds no hyphen, the mark and the blanks before it no two).
inline std::size_t separatorFromCheck(std::string_view line, const CheckLineMatch& check) {
  // The area ends one blank before the hyphen of " - ", whose next byte is a
  // blank too: a separator's first hyphen comes after that.
  return static_cast<std::size_t>(check.area.data() + check.area.size() - line.data()) + 2;
}

}  // namespace waymarrow
