#include "readers/spoiler_log.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <span>

#include "game/door_lookup.h"
#include "game/locations.h"
#include "log/logger.h"
#include "readers/line_matchers.h"
#include "readers/line_reader.h"

namespace waymarrow {

namespace {

constexpr std::string_view seedPrefix = "Seed: ";
constexpr std::uint32_t noScene = std::numeric_limits<std::uint32_t>::max();

std::uint64_t bigEndianAt(const char* at) {
  std::uint64_t word;
  std::memcpy(&word, at, 8);
  return __builtin_bswap64(word);
}

// An entry's position beside its key's first sixteen bytes as two big-endian
// numbers, zeros after the key's end: they order as the keys' bytes do and
// settle nearly every comparison of a sort without reaching into the text.
// Only a key under eight bytes is read byte by byte.
struct Keyed {
  std::uint64_t high;
  std::uint64_t low;
  std::uint32_t position;

  static Keyed of(std::string_view key, std::size_t position) {
    const std::size_t n = key.size();
    const char* p = key.data();
    std::uint64_t high = 0;
    std::uint64_t low = 0;
    if (n < 8) {
      for (std::size_t i = 0; i < n; ++i) high |= std::uint64_t{static_cast<unsigned char>(p[i])} << (8 * (7 - i));
    } else {
      high = bigEndianAt(p);
      // Under sixteen bytes: the word that ends the key, its bytes before the ninth shifted out.
      if (n >= 16) low = bigEndianAt(p + 8);
      else if (n > 8) low = bigEndianAt(p + n - 8) << (8 * (16 - n));
    }
    return {high, low, static_cast<std::uint32_t>(position)};
  }
};

// Sorts `order`, records of entries' positions in line order, by the
// entries' keys and hands `keep` the last entry of each key, which is the
// one that stands, in key order. The sort moves the small records, not the
// text, wherever in the log it lies.
template <typename Entry, typename Key, typename Keep>
void keepLastOfEachKey(const std::vector<Entry>& entries, std::span<Keyed> order, Key keyOf, Keep keep) {
  std::sort(order.begin(), order.end(), [&](const Keyed& a, const Keyed& b) {
    if (a.high != b.high) return a.high < b.high;
    if (a.low != b.low) return a.low < b.low;
    const std::string_view x = keyOf(entries[a.position]);
    const std::string_view y = keyOf(entries[b.position]);
    const int order = x.compare(y);
    return order != 0 ? order < 0 : a.position < b.position;
  });
  for (std::size_t i = 0; i < order.size(); ++i) {
    const Keyed& at = order[i];
    if (i + 1 < order.size() && at.high == order[i + 1].high && at.low == order[i + 1].low &&
        keyOf(entries[at.position]) == keyOf(entries[order[i + 1].position]))
      continue;
    keep(entries[at.position]);
  }
}

}  // namespace

SpoilerLogPass::SpoilerLogPass(Save& report, std::size_t logBytes) : report_(report) {
  checks_.reserve(logBytes / 48);
  directions_.reserve(2 * doorCount());
}

std::uint32_t SpoilerLogPass::sceneNamed(std::string_view area) {
  const std::size_t position = emptySavePosition(area);
  if (position == noPosition) return noScene;
  lastArea_ = report_.Scenes.nth(position)->first;
  lastScene_ = static_cast<std::uint32_t>(position);
  return lastScene_;
}

void SpoilerLogPass::apply(std::string_view line) {
  if (quiesce_ && !line.empty() && line.front() == '\t') return;
  if (line == "Major Items") {
    quiesce_ = true;
    return;
  }
  quiesce_ = false;

  if (!line.empty() && line.front() == 'S' && line.starts_with(seedPrefix))
    report_.Debug.SpoilerSeed.assign(line.substr(seedPrefix.size()));

  std::size_t separatorFrom = 1;
  if (const auto check = matchCheckLine(line, lastArea_)) {
    separatorFrom = separatorFromCheck(line, *check);
    // lastArea_ is an area a match gave, so holds no hyphen; empty before
    // the first line's, it is then never likely.
    const std::uint32_t index = check->likelyArea ? lastScene_ : sceneNamed(check->area);
    if (index == noScene) {
      // A line naming an area that is no scene of the report adds nothing
      // at all, not even an entrance pair.
      logger.warn("Ignoring unknown check location", {strField("location", check->area)});
      return;
    }
    Scene& scene = report_.Scenes.nth(index)->second;
    const bool found = check->mark[0] == 'x';
    report_.Totals.Checks.Total += 1;
    scene.Totals.Checks.Total += 1;
    if (!found) {
      report_.Totals.Checks.Undiscovered += 1;
      scene.Totals.Checks.Undiscovered += 1;
    }
    checks_.push_back({check->check, index, found});
  }
  if (const auto entrance = matchEntranceLine(line, separatorFrom)) {
    report_.Totals.Entrances.Total += 2;
    directions_.push_back({entrance->first, entrance->second});
    directions_.push_back({entrance->second, entrance->first});
  }
}

SpoilerMap SpoilerLogPass::finish() {
  // The checks' records grouped by scene, each group in line order.
  std::vector<std::uint32_t> perScene(report_.Scenes.size() + 1, 0);
  for (const Check& check : checks_) ++perScene[check.scene + 1];
  for (std::size_t i = 1; i < perScene.size(); ++i) perScene[i] += perScene[i - 1];
  std::vector<Keyed> order(checks_.size());
  {
    std::vector<std::uint32_t> next(perScene.begin(), perScene.end() - 1);
    for (std::size_t i = 0; i < checks_.size(); ++i) order[next[checks_[i].scene]++] = Keyed::of(checks_[i].name, i);
  }
  for (std::size_t s = 0; s + 1 < perScene.size(); ++s) {
    if (perScene[s] == perScene[s + 1]) continue;
    // Filled in name order and handed over whole: one allocation, no copy.
    CheckMap::sequence_type sorted;
    sorted.reserve(perScene[s + 1] - perScene[s]);
    keepLastOfEachKey(checks_, std::span(order).subspan(perScene[s], perScene[s + 1] - perScene[s]),
                      [](const Check& check) { return check.name; },
                      [&sorted](const Check& check) { sorted.emplace_back(check.name, check.found); });
    report_.Scenes.nth(s)->second.Checks.adopt_sequence(boost::container::ordered_unique_range, std::move(sorted));
  }
  // Nothing of the records is needed any more: give their memory back now.
  std::vector<Check>().swap(checks_);

  order.resize(directions_.size());
  for (std::size_t i = 0; i < directions_.size(); ++i) order[i] = Keyed::of(directions_[i].door, i);
  // Filled in name order and handed over whole, as each scene's checks are.
  SpoilerMap::sequence_type pairs;
  pairs.reserve(directions_.size());
  keepLastOfEachKey(directions_, order, [](const Direction& d) { return d.door; },
                    [&pairs](const Direction& d) { pairs.emplace_back(d.door, d.destination); });
  std::vector<Direction>().swap(directions_);
  SpoilerMap spoiler;
  spoiler.adopt_sequence(boost::container::ordered_unique_range, std::move(pairs));
  return spoiler;
}

SpoilerMap applySpoilerLog(const platform::FileContent& log, std::string_view logName, Save& report) {
  SpoilerLogPass pass(report, log.size);
  LineReader reader(log.view());
  std::string_view line;
  while (reader.next(line)) pass.apply(line);
  SpoilerMap spoiler = pass.finish();
  warnIfStopped(reader, logName);
  report.text.adopt(log.data);
  logger.debug("Finished parsing Spoiler.log", {intField("Items", report.Totals.Checks.Total),
                                                intField("Entrances", report.Totals.Entrances.Total)});
  return spoiler;
}

}  // namespace waymarrow
