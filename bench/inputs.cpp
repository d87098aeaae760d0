/*
 * Builds a spoiler log and a save that belong together, first as text in memory, then as a folder
 * on disk. generateInput draws the checks, major items, door pairs, walk and filler lines in turn
 * from one Random, so a draw added, removed or moved changes what the later steps produce. The
 * door pairs tie the two texts together: the pairing that gives the log its entrance lines also
 * steers the walk behind the save's portal lines. writeInput calls generateInput itself and puts
 * older saves beside the result.
 */
#include "inputs.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "game/door_lookup.h"
#include "game/locations.h"

namespace waymarrow::bench {
namespace {

// readers_bench takes the second entry as the realistic input by position. The check count also
// goes into the seed of the random stream, so changing it changes the whole input and not just its
// length.
constexpr std::array<InputSize, 3> sizes{{
    {"small", 150, 6, 20, 40},
    {"realistic", 1500, 20, 100, 300},
    // A finished long run: every door entered (the walk stops when none is
    // left), ten times the checks and the unrelated save lines.
    {"large", 15000, 60, 1000, 3000},
}};

constexpr std::array<InputSize, 3> interleaved{{
    {"interleaved-10000", 10000, 20, 100, 300, true},
    {"interleaved-20000", 20000, 20, 100, 300, true},
    {"interleaved-40000", 40000, 20, 100, 300, true},
}};

// Many shop doors share this one partner, so it can't take part in the pairing or count as an
// entered door; the loops over doors skip it by name.
constexpr std::string_view shopPortal = "Shop Portal";

// splitmix64: tiny, and the same sequence with every standard library
// (std::uniform_int_distribution and std::shuffle are not).
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  // Uniform in [0, bound); the modulo bias is irrelevant here.
  std::size_t below(std::size_t bound) { return bound == 0 ? 0 : next() % bound; }
  // below(100) gives 0 to 99, so chance(40) holds for 0 to 39, chance(0) never and chance(100)
  // always.
  bool chance(int percent) { return below(100) < static_cast<std::size_t>(percent); }
  // The list must not be empty: below(0) returns 0, and an empty list has no item 0.
  template <typename T>
  const T& pick(const std::vector<T>& items) { return items[below(items.size())]; }
  template <typename T, std::size_t N>
  const T& pick(const std::array<T, N>& items) { return items[below(N)]; }
  template <typename T>
  void shuffle(std::vector<T>& items) {
    // Fisher-Yates from the back: slot i - 1 swaps with one of slots 0 to i - 1, so an item may
    // also stay where it is.
    for (std::size_t i = items.size(); i > 1; --i) std::swap(items[i - 1], items[below(i)]);
  }

 private:
  std::uint64_t state_;
};

constexpr std::array<std::string_view, 16> checkRegions{
    "Northeast", "Northwest", "Southeast", "Southwest", "East",  "West",   "North",   "South",
    "Upper",     "Lower",     "Near",      "Far",       "Hidden", "Central", "Back", "Front"};
constexpr std::array<std::string_view, 14> checkThings{
    "Chest", "Coin", "Fairy", "Page", "Key", "Relic", "Offering",
    "Flask Shard", "Card", "Bomb Bag", "Secret Chest", "Obelisk Page", "Hero Relic", "Grass Cache"};
// Item texts as the log writes them after the check name; a few carry a
// hyphen or a colon, which the check pattern must take in its stride.
constexpr std::array<std::string_view, 24> itemTexts{
    "Golden Coin", "Money x50", "Money x15", "Page 12", "Page 37", "Ice Bomb", "Fairy", "Berry",
    "Effigy", "Potion Flask", "Lure", "Firecracker", "Gold Questagon", "Ivy", "Pepper",
    "Hero Relic - HP", "Hero Relic - SP", "Flask Shard", "Fool Trap", "Money x32",
    "Golden Trophy", "Bait", "Card: Glass Cannon", "Orange Peril Ring"};
constexpr std::array<std::string_view, 20> majorItemNames{
    "Sword", "Magic Wand", "Magic Dagger", "Magic Orb", "Hero's Laurels", "Lantern", "Shotgun",
    "Dath Stone", "Hourglass", "Shield", "Stick", "Scavenger Mask", "Magic Staff", "Prayer",
    "Holy Cross", "Icebolt", "Pages 42-43", "Hexagon Red", "Hexagon Green", "Hexagon Blue"};
constexpr std::array<std::string_view, 12> inventoryItems{
    "Sword", "Money", "Berry", "Firecracker", "Ice Bomb", "Pepper", "Ivy", "Lure",
    "Potion Flask", "Fairy", "Key", "Flask Shard"};

struct Check {
  std::string name;
  std::string item;
  bool found = false;
};

// How many checks each area gets: a few everywhere, more in areas with many
// doors (the big outdoor areas), split by largest remainder so the sum is exact.
std::vector<int> checksPerArea(const std::vector<std::string>& areas, int total) {
  // The 3 is a base share: an area missing from allDoors still weighs something, and the sum can't
  // be 0 as long as there are areas.
  std::vector<int> weights;
  for (const auto& area : areas) {
    auto it = allDoors.find(area);
    int doors = it == allDoors.end() ? 0 : static_cast<int>(it->second.size());
    weights.push_back(3 + doors);
  }
  long sum = 0;
  for (int w : weights) sum += w;
  std::vector<int> counts(areas.size());
  std::vector<std::pair<long, std::size_t>> remainders;
  int given = 0;
  for (std::size_t i = 0; i < areas.size(); ++i) {
    // Multiplying before dividing keeps the remainder exact. With weights 3 and 5 and a total of
    // 10, the shares are 30 / 8 = 3, remainder 6, and 50 / 8 = 6, remainder 2; the one check left
    // over goes to the first area, giving 4 and 6.
    long share = static_cast<long>(total) * weights[i];
    counts[i] = static_cast<int>(share / sum);
    given += counts[i];
    remainders.emplace_back(share % sum, i);
  }
  // Ties go to the lower index. std::sort doesn't keep equal elements in order, so without that
  // second key the split could differ between libraries.
  std::sort(remainders.begin(), remainders.end(),
            [](const auto& a, const auto& b) { return a.first != b.first ? a.first > b.first : a.second < b.second; });
  // Rounding down leaves fewer checks over than there are areas, so no area gets more than one
  // extra.
  for (std::size_t k = 0; given < total; ++k, ++given) ++counts[remainders[k % remainders.size()].second];
  return counts;
}

// Repeats get a number: "[East] Coin", then "[East] Coin 2". A clash costs no further draw, so it
// doesn't shift the random stream.
std::string checkName(Random& random, std::set<std::string>& taken) {
  std::string base = "[";
  base += random.pick(checkRegions);
  base += "] ";
  base += random.pick(checkThings);
  if (taken.insert(base).second) return base;
  for (int n = 2;; ++n) {
    std::string numbered = base + " " + std::to_string(n);
    if (taken.insert(numbered).second) return numbered;
  }
}

void appendLine(std::string& out, std::string_view line) {
  out += line;
  out += '\n';
}

// Every door paired with another, the shop doors each with the one shop.
std::map<std::string, std::string> pairDoors(Random& random,
                                             std::vector<std::pair<std::string, std::string>>& lines) {
  // Fills lines with the log's pairs and returns the lookup that walk uses. Doors are taken two by
  // two, and walk's partner.at throws for a door without a partner, so the tables need an even
  // number of doors that aren't shops.
  std::vector<std::string> doors, shops;
  for (const auto& [area, list] : allDoors) {
    for (const auto& door : list) {
      if (door == shopPortal) continue;
      if (door.ends_with(" Shop")) shops.push_back(door);
      else doors.push_back(door);
    }
  }
  random.shuffle(doors);
  std::map<std::string, std::string> partner;
  for (std::size_t i = 0; i + 1 < doors.size(); i += 2) {
    partner[doors[i]] = doors[i + 1];
    partner[doors[i + 1]] = doors[i];
    lines.emplace_back(doors[i], doors[i + 1]);
  }
  // Stored one way only: many shops lead to the same portal, so a single entry back could name
  // just one of them.
  for (const auto& shop : shops) {
    partner[shop] = std::string(shopPortal);
    lines.emplace_back(shop, std::string(shopPortal));
  }
  return partner;
}

std::string rawSceneOf(const std::string& display) {
  for (const auto& [raw, name] : sceneNames)
    if (name == display) return raw;
  return display;
}

// The portal and scene lines of a walk through the game: through a door of
// the current area not yet taken, arriving at its partner; from a shop back
// into the same area; a respawn elsewhere when the area has nothing left.
std::vector<std::string> walk(Random& random, const std::map<std::string, std::string>& partner,
                              int portalLines, int& written) {
  // Each round either takes an unentered door or moves to an area that has one, so the loop ends.
  // Portal lines come in twos, so an odd portalLines is passed by one: 21 would give 22.
  std::vector<std::string> lines;
  std::set<std::string> entered;
  std::string area = "Overworld";
  written = 0;
  auto portal = [&](const std::string& door) {
    lines.push_back("randomizer entered portal " + door + "|1");
    ++written;
  };
  while (written < portalLines) {
    std::vector<std::string> open;
    if (auto it = allDoors.find(area); it != allDoors.end())
      for (const auto& door : it->second)
        if (door != shopPortal && !entered.contains(door)) open.push_back(door);
    if (open.empty()) {
      // The break lists an area once however many doors it has left, so the pick is even between
      // areas, not between doors.
      std::vector<std::string> elsewhere;
      for (const auto& [name, doors] : allDoors)
        for (const auto& door : doors)
          if (door != shopPortal && !entered.contains(door)) {
            elsewhere.push_back(name);
            break;
          }
      // All doors are used up and the walk stops short, which is why written reports the real
      // count and not the wanted one.
      if (elsewhere.empty()) break;
      area = random.pick(elsewhere);
      lines.push_back("last spawn scene name|" + rawSceneOf(area));
      continue;
    }
    const std::string& door = random.pick(open);
    const std::string& to = partner.at(door);
    entered.insert(door);
    portal(door);
    portal(to);
    if (to == shopPortal) continue;
    // The partner counts as entered too, so a pair isn't walked a second time from its other end.
    entered.insert(to);
    area = *findDoor(to)->scene;
    if (random.chance(60)) lines.push_back("last spawn scene name|" + rawSceneOf(area));
  }
  return lines;
}

std::string unrelatedSaveLine(Random& random, int index) {
  switch (random.below(5)) {
    case 0:
      return "chest opened " + std::to_string(1000 + random.below(900)) + "|1";
    case 1:
      return "inventory quantity " + std::string(random.pick(inventoryItems)) + "|" +
             std::to_string(random.below(200));
    case 2: {
      auto it = sceneNames.begin();
      std::advance(it, random.below(sceneNames.size()));
      return "SV_" + it->first + "_" + std::to_string(index) + "|1";
    }
    case 3:
      return "randomizer opened door " + std::to_string(index) + "|1";
    default:
      return "randomizer picked up " + std::string(random.pick(itemTexts)) + " " + std::to_string(index) + "|1";
  }
}

void writeFile(const std::filesystem::path& path, std::string_view data) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(data.data(), static_cast<std::streamsize>(data.size()));
  // Closing first flushes the buffer, so the one test after it catches a failed open, write or
  // flush.
  file.close();
  if (!file) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

// These views and the references inputSize returns point into constant arrays that last for the
// whole run, so callers may keep pointers to them, as make_inputs does.
std::span<const InputSize> inputSizes() { return sizes; }

std::span<const InputSize> interleavedSizes() { return interleaved; }

const InputSize& inputSize(std::string_view name) {
  for (const auto& size : sizes)
    if (size.name == name) return size;
  for (const auto& size : interleaved)
    if (size.name == name) return size;
  throw std::invalid_argument("no input size named " + std::string(name));
}

GeneratedInput generateInput(const InputSize& size, std::uint64_t seed) {
  // Each size its own stream, so changing one size leaves the others alone.
  Random random(seed ^ (static_cast<std::uint64_t>(size.checkLines) * 0x9e3779b97f4a7c15ULL));
  GeneratedInput input;
  input.seed = std::to_string(1'000'000'000 + random.below(3'000'000'000ULL));

  // The checks, area by area.
  std::vector<std::string> areas;
  for (const auto& [raw, display] : sceneNames) areas.push_back(display);
  std::vector<int> counts = checksPerArea(areas, size.checkLines);
  std::vector<std::vector<Check>> checks(areas.size());
  for (std::size_t a = 0; a < areas.size(); ++a) {
    std::set<std::string> taken;
    // Braces evaluate their parts from left to right, so the draws for name, item and mark have a
    // fixed order, which function arguments wouldn't promise.
    for (int i = 0; i < counts[a]; ++i)
      checks[a].push_back({checkName(random, taken), std::string(random.pick(itemTexts)), random.chance(40)});
  }
  // Major items placed at random checks.
  std::vector<std::pair<std::string, std::string>> major;  // item, "Area - Check"
  for (int i = 0; i < size.majorItems; ++i) {
    std::size_t a = random.below(areas.size());
    // An area without checks drops the item, with no second try, so the log can hold fewer major
    // lines than majorItems.
    if (checks[a].empty()) continue;
    Check& check = checks[a][random.below(checks[a].size())];
    std::string item(majorItemNames[i % majorItemNames.size()]);
    // Past the 20 names a number follows: i = 20 gives "Sword 2", i = 45 gives "Lantern 3".
    if (i >= static_cast<int>(majorItemNames.size())) item += " " + std::to_string(i / majorItemNames.size() + 1);
    check.item = item;
    major.emplace_back(item, areas[a] + " - " + check.name);
  }
  std::vector<std::pair<std::string, std::string>> entranceLines;
  auto partner = pairDoors(random, entranceLines);
  random.shuffle(entranceLines);

  std::string& log = input.spoilerLog;
  log.reserve(static_cast<std::size_t>(size.checkLines) * 64 + 16384);
  appendLine(log, "Seed: " + input.seed);
  appendLine(log, "");
  appendLine(log, "Major Items");
  for (const auto& [item, where] : major) appendLine(log, "\t" + item + ": " + where);
  appendLine(log, "");
  appendLine(log, "Checks");
  const auto appendCheck = [&](std::size_t a, const Check& check) {
    log += "    ";
    log += check.found ? 'x' : '-';
    log += ' ';
    log += areas[a];
    log += " - ";
    log += check.name;
    log += ": ";
    log += check.item;
    log += '\n';
    ++input.checkLines;
  };
  if (size.interleaved) {
    // One check of each area that has one left, round after round.
    for (std::size_t round = 0, written = 1; written != 0; ++round) {
      // A round that writes nothing ends the loop; the starting 1 only lets the first round in.
      // Areas a and b with 1 and 3 checks come out as a, b, b, b.
      written = 0;
      for (std::size_t a = 0; a < areas.size(); ++a) {
        if (round >= checks[a].size()) continue;
        appendCheck(a, checks[a][round]);
        ++written;
      }
    }
  } else {
    for (std::size_t a = 0; a < areas.size(); ++a) {
      appendLine(log, "  " + areas[a]);
      for (const auto& check : checks[a]) appendCheck(a, check);
    }
  }
  appendLine(log, "");
  appendLine(log, "Entrances");
  for (const auto& [a, b] : entranceLines) {
    appendLine(log, "\t- " + a + " -- " + b);
    ++input.entranceLines;
  }

  // The save: header keys, then the walk with unrelated lines mixed in.
  std::vector<std::string> events = walk(random, partner, size.portalLines, input.portalLines);
  // A slot is the number of events that come before the line. Sorting lets one pass merge both
  // lists: with 3 events and slots 0, 2, 2, one line comes first and two stand between the second
  // and third event.
  std::vector<std::size_t> slots;
  for (int i = 0; i < size.otherSaveLines; ++i) slots.push_back(random.below(events.size() + 1));
  std::sort(slots.begin(), slots.end());
  std::string& save = input.save;
  appendLine(save, "playtime|" + std::to_string(3000 + random.below(5000)) + ".25");
  appendLine(save, "randomizer|1");
  appendLine(save, "randomizer entrance rando enabled|1");
  appendLine(save, "randomizer hexagon quest enabled|0");
  appendLine(save, "seed|" + input.seed);
  appendLine(save, "last spawn scene name|Overworld Redux");
  std::size_t next = 0;
  // Runs one past the last event so that lines in the final slot are written too.
  for (std::size_t e = 0; e <= events.size(); ++e) {
    while (next < slots.size() && slots[next] == e) appendLine(save, unrelatedSaveLine(random, static_cast<int>(next++)));
    if (e < events.size()) appendLine(save, events[e]);
  }
  input.saveName = "Slot_1.tunic";
  return input;
}

std::string writeInput(const std::string& out, const InputSize& size, std::uint64_t seed) {
  namespace fs = std::filesystem;
  // Made from the same arguments as a caller's own generateInput, so the files match what that
  // caller holds.
  GeneratedInput input = generateInput(size, seed);
  fs::path folder = fs::path(out) / std::string(size.name);
  fs::create_directories(folder / "saves");
  writeFile(folder / "settings.json",
            "{\n\t\"saveFolder\": \"saves\",\n\t\"spoilerLocation\": \"Spoiler.log\"\n}\n");
  writeFile(folder / "Spoiler.log", input.spoilerLog);
  // Two older slots beside the one in play, so choosing the newest has work.
  auto now = fs::file_time_type::clock::now();
  const std::array<std::pair<std::string_view, int>, 2> older{{{"Slot_0.tunic", 7200}, {"Slot_2.tunic", 3600}}};
  for (const auto& [name, age] : older) {
    fs::path path = folder / "saves" / std::string(name);
    writeFile(path, "playtime|12.5\nrandomizer|1\nseed|1234567890\nlast spawn scene name|Overworld Redux\n");
    // Set after the write, which itself stamps the file with the current time.
    fs::last_write_time(path, now - std::chrono::seconds(age));
  }
  fs::path save = folder / "saves" / input.saveName;
  writeFile(save, input.save);
  fs::last_write_time(save, now);
  return folder.string();
}

}  // namespace waymarrow::bench
