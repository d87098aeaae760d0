#include "readers/spoiler_log.h"

#include <re2/re2.h>

#include "game/locations.h"
#include "log/logger.h"
#include "platform/platform.h"
#include "readers/line_reader.h"
#include "readers/patterns.h"

namespace waymarrow {

namespace {

constexpr std::string_view seedPrefix = "Seed: ";

// RE2's \s: tab, line feed, form feed, carriage return and space.
bool isPatternSpace(char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

std::string_view view(const re2::StringPiece& piece) { return {piece.data(), piece.size()}; }

// Returns false when the line names an area that is no scene of the report;
// such a line adds nothing at all, not even an entrance pair.
bool applyCheck(const re2::StringPiece& mark, const re2::StringPiece& area,
                const re2::StringPiece& check, Save& report) {
  const auto scene = report.Scenes.find(view(area));
  if (scene == report.Scenes.end()) {
    logger.warn("Ignoring unknown check location", {strField("location", view(area))});
    return false;
  }
  const bool found = mark[0] == 'x';
  Totals& sceneTotals = scene->second.Totals;
  report.Totals.Checks.Total += 1;
  sceneTotals.Checks.Total += 1;
  if (!found) {
    report.Totals.Checks.Undiscovered += 1;
    sceneTotals.Checks.Undiscovered += 1;
  }
  CheckMap& checks = scene->second.Checks;
  const auto existing = checks.find(view(check));
  if (existing != checks.end()) {
    existing->second = found;
  } else {
    checks.emplace(std::string(view(check)), found);
  }
  return true;
}

void setSpoiler(SpoilerMap& spoiler, std::string_view door, std::string_view destination) {
  const auto existing = spoiler.find(door);
  if (existing != spoiler.end()) {
    existing->second.assign(destination);
  } else {
    spoiler.emplace(std::string(door), std::string(destination));
  }
}

}  // namespace

void applySpoilerLine(std::string_view line, bool& quiesce, Save& report, SpoilerMap& spoiler) {
  if (quiesce && !line.empty() && line.front() == '\t') return;
  if (line == "Major Items") {
    quiesce = true;
    return;
  }
  quiesce = false;

  if (line.starts_with(seedPrefix)) report.Debug.SpoilerSeed.assign(line.substr(seedPrefix.size()));

  const re2::StringPiece text(line.data(), line.size());
  // Each regex runs only on lines that pass a test it implies: a check line
  // starts with white space, an entrance line holds " -- ".
  if (!line.empty() && isPatternSpace(line.front())) {
    re2::StringPiece mark, area, check;
    if (re2::RE2::PartialMatch(text, itemRegex, &mark, &area, &check) &&
        !applyCheck(mark, area, check, report)) {
      return;
    }
  }
  if (line.find(" -- ") != std::string_view::npos) {
    re2::StringPiece first, second;
    if (re2::RE2::PartialMatch(text, entranceRegex, &first, &second)) {
      report.Totals.Entrances.Total += 2;
      setSpoiler(spoiler, view(first), view(second));
      setSpoiler(spoiler, view(second), view(first));
    }
  }
}

SpoilerMap readSpoilerLog(const std::string& spoilerLoc, Save& report) {
  SpoilerMap spoiler;
  {
    platform::ReadOnlyFile file(spoilerLoc);
    LineReader reader(file);
    bool quiesce = false;
    std::string_view line;
    while (reader.next(line)) applySpoilerLine(line, quiesce, report, spoiler);
  }
  logger.debug("Finished parsing Spoiler.log", {intField("Items", report.Totals.Checks.Total),
                                                intField("Entrances", report.Totals.Entrances.Total)});
  return spoiler;
}

}  // namespace waymarrow
