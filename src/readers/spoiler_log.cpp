#include "readers/spoiler_log.h"

#include <utility>

#include "log/logger.h"
#include "platform/platform.h"
#include "readers/line_matchers.h"
#include "readers/line_reader.h"

namespace waymarrow {

namespace {

constexpr std::string_view seedPrefix = "Seed: ";

// Enough for one area's check names and for all entrance lines' door names
// of a log of the usual size, so that neither buffer grows.
constexpr std::size_t initialRunBytes = 4 * 1024;
constexpr std::size_t initialPairBytes = 8 * 1024;

}  // namespace

SpoilerLogPass::Text SpoilerLogPass::keep(std::string& buffer, std::string_view text) {
  const Text kept{static_cast<std::uint32_t>(buffer.size()), static_cast<std::uint32_t>(text.size())};
  buffer.append(text);
  return kept;
}

SpoilerLogPass::SpoilerLogPass(Save& report) : report_(report) {
  runText_.reserve(initialRunBytes);
  pairText_.reserve(initialPairBytes);
}

Scene* SpoilerLogPass::sceneNamed(std::string_view area) {
  if (lastScene_ != nullptr && area == lastArea_) return lastScene_;
  const auto scene = report_.Scenes.find(area);
  if (scene == report_.Scenes.end()) return nullptr;
  // The view is the report's own key: it stays valid, as no scene is added
  // to the report while the log is read.
  lastArea_ = scene->first;
  lastScene_ = &scene->second;
  return lastScene_;
}

void SpoilerLogPass::fileRun() {
  if (runChecks_.empty()) return;
  batch_.clear();
  for (const Check& check : runChecks_) batch_.emplace_back(view(runText_, check.name), check.found);
  // An area met again in a later run merges into what it holds, the later
  // lines winning.
  runScene_->Checks.insertAll(batch_);
  runChecks_.clear();
  runText_.clear();
}

void SpoilerLogPass::apply(std::string_view line) {
  if (quiesce_ && !line.empty() && line.front() == '\t') return;
  if (line == "Major Items") {
    quiesce_ = true;
    return;
  }
  quiesce_ = false;

  if (line.starts_with(seedPrefix)) report_.Debug.SpoilerSeed.assign(line.substr(seedPrefix.size()));

  if (const auto check = matchCheckLine(line)) {
    Scene* scene = sceneNamed(check->area);
    if (scene == nullptr) {
      // A line naming an area that is no scene of the report adds nothing
      // at all, not even an entrance pair.
      logger.warn("Ignoring unknown check location", {strField("location", check->area)});
      return;
    }
    const bool found = check->mark[0] == 'x';
    report_.Totals.Checks.Total += 1;
    scene->Totals.Checks.Total += 1;
    if (!found) {
      report_.Totals.Checks.Undiscovered += 1;
      scene->Totals.Checks.Undiscovered += 1;
    }
    if (scene != runScene_) {
      fileRun();
      runScene_ = scene;
    }
    runChecks_.push_back({keep(runText_, check->check), found});
  }
  if (const auto entrance = matchEntranceLine(line)) {
    report_.Totals.Entrances.Total += 2;
    const Text first = keep(pairText_, entrance->first);
    pairs_.push_back({first, keep(pairText_, entrance->second)});
  }
}

SpoilerMap SpoilerLogPass::finish() {
  fileRun();
  // Both directions of each line, in line order: a later line's pairing of
  // a door replaces an earlier one's.
  std::vector<std::pair<std::string_view, std::string_view>> directions;
  directions.reserve(2 * pairs_.size());
  for (const Pair& pair : pairs_) {
    directions.emplace_back(view(pairText_, pair.first), view(pairText_, pair.second));
    directions.emplace_back(view(pairText_, pair.second), view(pairText_, pair.first));
  }
  SpoilerMap spoiler;
  spoiler.insertAll(directions);
  return spoiler;
}

SpoilerMap readSpoilerLog(const std::string& spoilerLoc, Save& report) {
  SpoilerLogPass pass(report);
  {
    platform::ReadOnlyFile file(spoilerLoc);
    LineReader reader(file);
    std::string_view line;
    while (reader.next(line)) pass.apply(line);
  }
  SpoilerMap spoiler = pass.finish();
  logger.debug("Finished parsing Spoiler.log", {intField("Items", report.Totals.Checks.Total),
                                                intField("Entrances", report.Totals.Entrances.Total)});
  return spoiler;
}

}  // namespace waymarrow
