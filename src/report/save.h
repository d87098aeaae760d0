#pragma once
// The tracker report: the records a reader fills and the endpoints send.
// Field names are the JSON keys, so a path in code reads like the path the
// front end uses (report.Totals.Entrances.Total).
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/container/flat_map.hpp>

#include "text/text_store.h"

namespace waymarrow {

// Sorted vectors, ordered by unsigned byte order of the key (as the JSON
// text lists them) and searched by std::string_view. The maps hold views:
// keys and text values point into the game's tables, string literals, or
// the report's own `text`.
template <typename V>
using TextMap = boost::container::flat_map<std::string_view, V, std::less<>>;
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
  // Not part of the report's JSON: the bytes that map keys and values point
  // into when they come from a file or were copied in.
  TextStore text;
};

}  // namespace waymarrow
