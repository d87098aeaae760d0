// Differential target for the hand-written line matchers: each must give the
// same match or miss, and the same groups at the same places in the line, as
// its compiled RE2 pattern, which stays the definition of a line's meaning.
//
// Input: two position bytes, then the line. Besides the line itself, each
// input runs as a set of variants made to reach the patterns' corners: the
// pieces the patterns are built of (" -- ", " - ", ": ", "- ", "|1"), hyphens,
// colons, bars, white space, line feeds, carriage returns and bytes that are
// not valid UTF-8, inserted at the two positions; the line wrapped in each
// pattern's prefix and suffix; and the line doubled around " -- ". Each
// variant is also matched as a check line given a likely area: its own, or
// a run of its bytes where an area would start.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "byte_source.h"
#include "property.h"
#include "readers/line_matchers.h"
#include "line_patterns.h"

using namespace waymarrow;

namespace {

// A group as its offset into the line and its size; a miss is all npos.
struct Span {
  std::size_t offset = std::string_view::npos;
  std::size_t size = std::string_view::npos;
  bool operator==(const Span&) const = default;
};

Span spanOf(std::string_view line, std::string_view group) {
  return {static_cast<std::size_t>(group.data() - line.data()), group.size()};
}

Span spanOf(std::string_view line, const re2::StringPiece& group) {
  return spanOf(line, std::string_view(group.data(), group.size()));
}

void comparePortal(std::string_view line, const re2::StringPiece& text) {
  re2::StringPiece door;
  const bool expected = re2::RE2::PartialMatch(text, portalRegex, &door);
  const auto got = matchPortalLine(line);
  fuzz::check(got.has_value() == expected, "portal: the same match or miss as portalRegex");
  if (expected) fuzz::check(spanOf(line, *got) == spanOf(line, door), "portal: the same door name");
}

void compareCheck(std::string_view line, const re2::StringPiece& text) {
  re2::StringPiece mark, area, check;
  const bool expected = re2::RE2::PartialMatch(text, itemRegex, &mark, &area, &check);
  const auto got = matchCheckLine(line);
  fuzz::check(got.has_value() == expected, "check: the same match or miss as itemRegex");
  if (!expected) return;
  fuzz::check(spanOf(line, got->mark) == spanOf(line, mark), "check: the same mark");
  fuzz::check(spanOf(line, got->area) == spanOf(line, area), "check: the same area");
  fuzz::check(spanOf(line, got->check) == spanOf(line, check), "check: the same check name");
}

void compareEntrance(std::string_view line, const re2::StringPiece& text) {
  re2::StringPiece first, second;
  const bool expected = re2::RE2::PartialMatch(text, entranceRegex, &first, &second);
  const auto got = matchEntranceLine(line);
  fuzz::check(got.has_value() == expected, "entrance: the same match or miss as entranceRegex");
  if (!expected) return;
  fuzz::check(spanOf(line, got->first) == spanOf(line, first), "entrance: the same first door");
  fuzz::check(spanOf(line, got->second) == spanOf(line, second), "entrance: the same second door");
}

// On a check line the spoiler log's reader starts the separator search after
// the area: that must change nothing.
void compareEntranceAfterCheck(std::string_view line) {
  const auto check = matchCheckLine(line);
  if (!check) return;
  const auto whole = matchEntranceLine(line);
  const auto after = matchEntranceLine(line, separatorFromCheck(line, *check));
  fuzz::check(whole.has_value() == after.has_value(), "entrance after a check: the same match or miss");
  if (!whole) return;
  fuzz::check(spanOf(line, whole->first) == spanOf(line, after->first), "entrance after a check: the same first door");
  fuzz::check(spanOf(line, whole->second) == spanOf(line, after->second), "entrance after a check: the same second door");
}

// Given a likely area, the check matcher must answer as it does without
// one: `likely` is the line's own area when it has one, and otherwise (or
// also) a hyphen-free run of the line's bytes where an area would start.
void compareCheckGivenLikely(std::string_view line, std::size_t cut) {
  const auto plain = matchCheckLine(line);
  std::size_t start = 0;
  while (start < line.size() && (line[start] == ' ' || line[start] == '\t')) ++start;
  start += 2;
  std::string_view run = start < line.size() ? line.substr(start, cut % (line.size() - start + 1)) : "";
  run = run.substr(0, run.find('-'));
  for (const std::string_view likely : {plain ? plain->area : run, run}) {
    if (likely.empty()) continue;
    const auto given = matchCheckLine(line, likely);
    fuzz::check(given.has_value() == plain.has_value(), "check given a likely area: the same match or miss");
    if (!plain) continue;
    fuzz::check(given->likelyArea == (plain->area == likely), "check given a likely area: likely only when it is");
    fuzz::check(spanOf(line, given->area) == spanOf(line, plain->area), "check given a likely area: the same area");
    fuzz::check(spanOf(line, given->check) == spanOf(line, plain->check), "check given a likely area: the same check name");
  }
}

void compareAll(std::string_view line, std::size_t cut = 0) {
  const re2::StringPiece text(line.data(), line.size());
  comparePortal(line, text);
  compareCheck(line, text);
  compareEntrance(line, text);
  compareEntranceAfterCheck(line);
  compareCheckGivenLikely(line, cut);
}

std::string inserted(const std::string& line, std::size_t at, std::string_view piece) {
  std::string out = line;
  out.insert(at % (line.size() + 1), piece);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::ByteSource in(data, size);
  const std::size_t first = in.byte();
  const std::size_t second = in.byte();
  const std::string line = in.rest();
  compareAll(line, first);

  static constexpr std::string_view pieces[] = {
      " -- ", " - ", ": ", "- ", "|1", "-", ":", "|", " ", "\t", "\n", "\r", "\f", "\v",
      "\xff", "\xc3", "\xe2\x80", "\x80", std::string_view("\0", 1)};
  for (const std::string_view piece : pieces) {
    const std::string once = inserted(line, first, piece);
    compareAll(once);
    compareAll(inserted(once, second, piece));
  }

  compareAll(line + "\r");
  compareAll("\t- " + line);
  compareAll("\tx " + line);
  compareAll("  - " + inserted(line, first, " - ") + ": ", second);
  compareAll("    x " + inserted(line, first, " - ") + ": ", second);
  compareAll("\t- " + inserted(line, first, " -- "));
  compareAll("randomizer entered portal " + line + "|1");
  compareAll(line + " -- " + line);
  return 0;
}
