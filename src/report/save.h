#pragma once
// The tracker report: the records a reader fills and the endpoints send.
// Field names are the JSON keys, so a path in code reads like the path the
// front end uses (report.Totals.Entrances.Total).
#include <cstdint>
#include <map>
#include <string>

namespace waymarrow {

// Maps are ordered by unsigned byte order of the key, as the JSON text needs;
// std::less<> lets a reader look a key up by string_view without a copy.
using CheckMap = std::map<std::string, bool, std::less<>>;
using EntranceMap = std::map<std::string, std::string, std::less<>>;

struct Debug {
  std::string Name;
  std::string Seed;
  std::string SpoilerSeed;
  bool Archipelago = false;
  bool Randomized = false;
  bool HexQuest = false;
  bool EntranceRando = false;
  bool FixedShops = false;
};

// One counter pair. (Written as "Total" in the JSON; C++ forbids a member
// named like its own class, so the record is called Tally here.)
struct Tally {
  std::int64_t Total = 0;
  std::int64_t Undiscovered = 0;
};

struct Totals {
  Tally Entrances;
  Tally Checks;
};

struct Scene {
  waymarrow::Totals Totals;
  CheckMap Checks;
  EntranceMap Entrances;
};

using SceneMap = std::map<std::string, waymarrow::Scene, std::less<>>;

struct Save {
  waymarrow::Debug Debug;
  waymarrow::Totals Totals;
  std::string Scene;
  SceneMap Scenes;
};

}  // namespace waymarrow
