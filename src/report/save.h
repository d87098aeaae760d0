#pragma once
// The tracker report: the records a reader fills and the endpoints send.
// Field names are the JSON keys, so a path in code reads like the path the
// front end uses (report.Totals.Entrances.Total).
#include <cstdint>
#include <string>

#include "report/text_map.h"

namespace waymarrow {

// Maps are ordered by unsigned byte order of the key, as the JSON text needs,
// and looked up by string_view. Each map owns its text: an EntranceMap keeps
// its own copy of every door name it holds, keys and values alike.
using CheckMap = TextMap<bool>;
using EntranceMap = TextMap<std::string_view>;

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

using SceneMap = TextMap<waymarrow::Scene>;

struct Save {
  waymarrow::Debug Debug;
  waymarrow::Totals Totals;
  std::string Scene;
  SceneMap Scenes;
};

}  // namespace waymarrow
