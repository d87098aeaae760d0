#include "readers/spoiler_log.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "log/logger.h"
#include "platform/platform.h"
#include "readers/line_matchers.h"
#include "readers/line_reader.h"

namespace waymarrow {

namespace {

constexpr std::string_view seedPrefix = "Seed: ";
constexpr std::uint32_t noScene = std::numeric_limits<std::uint32_t>::max();

// Unsigned byte order, as the maps keep it, eight bytes at a time inline:
// check names are short, and a call to memcmp costs more than the compare.
bool bytesLess(std::string_view a, std::string_view b) {
  const std::size_t common = std::min(a.size(), b.size());
  std::size_t i = 0;
  for (; i + 8 <= common; i += 8) {
    std::uint64_t x;
    std::uint64_t y;
    std::memcpy(&x, a.data() + i, 8);
    std::memcpy(&y, b.data() + i, 8);
    if (x != y) return __builtin_bswap64(x) < __builtin_bswap64(y);
  }
  for (; i < common; ++i) {
    if (a[i] != b[i]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
  }
  return a.size() < b.size();
}

// Eight bytes of `key` from `from` on as a big-endian number, zeros after
// its end: the numbers compare as the bytes do.
std::uint64_t eightBytes(std::string_view key, std::size_t from) {
  unsigned char b[8] = {};
  if (key.size() > from) std::memcpy(b, key.data() + from, std::min<std::size_t>(key.size() - from, 8));
  std::uint64_t word;
  std::memcpy(&word, b, 8);
  return __builtin_bswap64(word);
}

// A key's first sixteen bytes beside its entry's position.
struct Keyed {
  std::uint64_t high;
  std::uint64_t low;
  std::uint32_t position;
};

// Sorts `entries` (in line order) by key and keeps the last entry of each
// key, which is the one that stands. The sort moves small records that hold
// a key's first sixteen bytes, which settle nearly every comparison without
// reaching into the text, wherever in the log it lies. `order` and `sorted`
// are scratch lists the caller keeps from one call to the next, so that
// sorting scene after scene seldom allocates.
template <typename Entry>
void orderKeepingLast(std::vector<Entry>& entries, std::vector<Keyed>& order, std::vector<Entry>& sorted) {
  order.resize(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::string_view key = entries[i].first;
    order[i] = {eightBytes(key, 0), eightBytes(key, 8), static_cast<std::uint32_t>(i)};
  }
  const auto sameStart = [](const Keyed& a, const Keyed& b) { return a.high == b.high && a.low == b.low; };
  std::sort(order.begin(), order.end(), [&](const Keyed& a, const Keyed& b) {
    if (!sameStart(a, b)) return a.high < b.high || (a.high == b.high && a.low < b.low);
    const std::string_view x = entries[a.position].first;
    const std::string_view y = entries[b.position].first;
    if (x != y) return bytesLess(x, y);
    return a.position < b.position;
  });
  sorted.clear();
  for (std::size_t i = 0; i < order.size(); ++i) {
    const Keyed& at = order[i];
    if (i + 1 < order.size() && sameStart(at, order[i + 1]) &&
        entries[at.position].first == entries[order[i + 1].position].first)
      continue;
    sorted.push_back(entries[at.position]);
  }
  entries.swap(sorted);
}

}  // namespace

SpoilerLogPass::SpoilerLogPass(Save& report) : report_(report) {}

std::uint32_t SpoilerLogPass::sceneNamed(std::string_view area) {
  if (!lastArea_.empty() && area == lastArea_) return lastScene_;
  const auto scene = report_.Scenes.find(area);
  if (scene == report_.Scenes.end()) return noScene;
  lastArea_ = scene->first;
  lastScene_ = static_cast<std::uint32_t>(scene - report_.Scenes.begin());
  return lastScene_;
}

void SpoilerLogPass::apply(std::string_view line) {
  if (quiesce_ && !line.empty() && line.front() == '\t') return;
  if (line == "Major Items") {
    quiesce_ = true;
    return;
  }
  quiesce_ = false;

  if (line.starts_with(seedPrefix)) report_.Debug.SpoilerSeed.assign(line.substr(seedPrefix.size()));

  std::size_t separatorFrom = 1;
  if (const auto check = matchCheckLine(line)) {
    separatorFrom = separatorFromCheck(line, *check);
    const std::uint32_t index = sceneNamed(check->area);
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
    directions_.emplace_back(entrance->first, entrance->second);
    directions_.emplace_back(entrance->second, entrance->first);
  }
}

SpoilerMap SpoilerLogPass::finish() {
  // The checks grouped by scene, each group in line order.
  std::vector<std::uint32_t> perScene(report_.Scenes.size() + 1, 0);
  for (const Check& check : checks_) ++perScene[check.scene + 1];
  for (std::size_t i = 1; i < perScene.size(); ++i) perScene[i] += perScene[i - 1];
  std::vector<std::pair<std::string_view, bool>> grouped(checks_.size());
  {
    std::vector<std::uint32_t> next(perScene.begin(), perScene.end() - 1);
    for (const Check& check : checks_) grouped[next[check.scene]++] = {check.name, check.found};
  }
  // Scratch lists for every scene.
  std::vector<std::pair<std::string_view, bool>> entries;
  std::vector<std::pair<std::string_view, bool>> sorted;
  std::vector<Keyed> order;
  for (std::size_t s = 0; s + 1 < perScene.size(); ++s) {
    if (perScene[s] == perScene[s + 1]) continue;
    CheckMap& checks = report_.Scenes.nth(s)->second.Checks;
    // What the scene held already goes in front, so the log's lines win.
    entries.assign(checks.begin(), checks.end());
    entries.insert(entries.end(), grouped.begin() + perScene[s], grouped.begin() + perScene[s + 1]);
    orderKeepingLast(entries, order, sorted);
    checks = CheckMap(boost::container::ordered_unique_range, entries.begin(), entries.end());
  }
  checks_.clear();

  std::vector<std::pair<std::string_view, std::string_view>> sortedDirections;
  orderKeepingLast(directions_, order, sortedDirections);
  SpoilerMap spoiler(boost::container::ordered_unique_range, directions_.begin(), directions_.end());
  directions_.clear();
  return spoiler;
}

namespace {

// Copies the check names and the map's door names out of the log's buffers
// into one buffer of the report's own, in the order the JSON text reads
// them: a request then holds only the names it answers with, not the whole
// log, and the text is read front to back instead of all over the log.
void compactText(Save& report, SpoilerMap& spoiler) {
  std::size_t bytes = 0;
  for (const auto& [name, scene] : report.Scenes) {
    for (const auto& [check, found] : scene.Checks) bytes += check.size();
  }
  for (const auto& [door, destination] : spoiler) bytes += door.size() + destination.size();
  if (bytes == 0) return;
  std::shared_ptr<char[]> buffer(new char[bytes]);
  char* out = buffer.get();
  const auto moveOver = [&out](std::string_view& text) {
    if (!text.empty()) std::memcpy(out, text.data(), text.size());
    text = {out, text.size()};
    out += text.size();
  };
  // The keys keep their bytes, so the maps stay in order.
  for (auto& [name, scene] : report.Scenes) {
    for (auto& entry : scene.Checks) moveOver(entry.first);
  }
  for (auto& entry : spoiler) {
    moveOver(entry.first);
    moveOver(entry.second);
  }
  report.text.adopt(std::move(buffer));
}

}  // namespace

SpoilerMap readSpoilerLog(const std::string& spoilerLoc, Save& report) {
  SpoilerLogPass pass(report);
  SpoilerMap spoiler;
  {
    platform::ReadOnlyFile file(spoilerLoc);
    LineReader reader(file);
    std::string_view line;
    while (reader.next(line)) pass.apply(line);
    spoiler = pass.finish();
    // The lines go with the reader.
    compactText(report, spoiler);
  }
  logger.debug("Finished parsing Spoiler.log", {intField("Items", report.Totals.Checks.Total),
                                                intField("Entrances", report.Totals.Entrances.Total)});
  return spoiler;
}

}  // namespace waymarrow
