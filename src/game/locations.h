#pragma once
// The game's fixed tables: raw-to-display scene names and the doors of every
// area (game/door_lookup.h finds a door's area). Built once before serving,
// read-only after.
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "report/save.h"

namespace waymarrow {

// std::less<> so lookups by string_view need no allocation.
using SceneNameMap = std::map<std::string, std::string, std::less<>>;
using AreaDoorMap = std::map<std::string, std::vector<std::string>, std::less<>>;

// The one door of the scene "Shop", and what the spoiler-less report gives
// as the destination of a door that leads to a shop.
inline constexpr std::string_view shopPortal = "Shop Portal";

// Raw scene name (as the save writes it) -> display scene name.
extern const SceneNameMap sceneNames;

// Display scene name -> that area's doors (63 areas, 215 doors).
extern const AreaDoorMap allDoors;

// The result of translating a raw scene name: on a miss `name` is empty and
// `error` holds "unrecognized scene: <raw>".
struct SceneTranslation {
  std::string name;
  std::string error;
  bool ok() const { return error.empty(); }
};

// Exact lookup in sceneNames. Neither logs nor throws.
SceneTranslation TranslateScene(std::string_view raw);

// The same lookup without a copy: the display name in sceneNames, or
// nullptr when the raw name has none.
const std::string* findSceneName(std::string_view raw);

// A new report with one zeroed Scenes entry per display scene name.
Save emptySave();

}  // namespace waymarrow
