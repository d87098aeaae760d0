/*
 * Holds the game's fixed tables, raw scene names to display names and display names to doors, and
 * answers lookups from structures derived from the first. At static initialisation the scene table
 * yields an empty report, a hash index over raw names and, from that report, a hash index from
 * area to position. TranslateScene goes through findSceneName to the first index,
 * emptySavePosition asks the second, and emptySave hands out copies of the report. Both indexes
 * hold views of text owned by the table and the report, so these must stay unchanged while the
 * indexes are in use.
 */
#include "game/locations.h"

#include "game/name_index.h"

namespace waymarrow {

namespace {

// Raw scene name -> display scene name, in the game's own order.
SceneNameMap buildSceneNames() {
  // Keys are compared byte for byte, so spellings such as "frog cave main" and
  // "archipelagos_house" have to stay as they are. The map sorts by raw name and keeps only one
  // row if a raw name is repeated. Display names must be distinct too: buildEmptySave uses them as
  // keys, so two raw names with the same one would share a single entry in the report.
  return {
      {"Overworld Redux", "Overworld"},
      {"Resurrection", "Resurrection"},
      {"Furnace", "West Furnace"},
      {"CubeRoom", "Cube Cave"},
      {"Sword Cave", "Stick House"},
      {"Windmill", "Windmill"},
      {"EastFiligreeCache", "Southeast Cross Door"},
      {"Overworld Cave", "Caustic Light Cave"},
      {"Ruins Passage", "Ruined Passage"},
      {"PatrolCave", "Patrol Cave"},
      {"Waterfall", "Secret Gathering Place"},
      {"Town_FiligreeRoom", "Fountain Cross Door"},
      {"Town Basement", "Hourglass Cave"},
      {"Maze Room", "Maze Cave"},
      {"Ruined Shop", "Ruined Shop"},
      {"Changing Room", "Changing Room"},
      {"ShopSpecial", "Special Shop"},
      {"Overworld Interiors", "Old House"},
      {"Transit", "Far Shore"},
      {"Temple", "Sealed Temple"},
      {"Shop", "Shop"},
      {"Trinket Well", "Coins in the Well"},
      {"Forest Belltower", "Forest Belltower"},
      {"East Forest Redux", "East Forest"},
      {"Sword Access", "Forest Grave Path"},
      {"East Forest Redux Interior", "Guardhouse 2"},
      {"East Forest Redux Laddercave", "Guardhouse 1"},
      {"Forest Boss Room", "Forest Boss Room"},
      {"Sewer", "Beneath the Well"},
      {"Sewer_Boss", "Dark Tomb Checkpoint"},
      {"Crypt Redux", "Dark Tomb"},
      {"Archipelagos Redux", "West Garden"},
      {"archipelagos_house", "West Garden House"},
      {"Atoll Redux", "Ruined Atoll"},
      {"Frog Stairs", "Frog Stairway"},
      {"frog cave main", "Frog's Domain"},
      {"Library Exterior", "Library Exterior"},
      {"Library Hall", "Library Hall"},
      {"Library Rotunda", "Library Rotunda"},
      {"Library Lab", "Library Lab"},
      {"Library Arena", "Librarian"},
      {"Fortress Basement", "Beneath the Fortress"},
      {"Fortress Main", "Eastern Vault Fortress"},
      {"Fortress East", "Fortress East Shortcut"},
      {"Fortress Reliquary", "Fortress Grave Path"},
      {"Fortress Courtyard", "Fortress Courtyard"},
      {"Dusty", "Fortress Leaf Piles"},
      {"Fortress Arena", "Fortress Arena"},
      {"Mountain", "Lower Mountain"},
      {"Mountaintop", "Top of the Mountain"},
      {"Darkwoods Tunnel", "Quarry Entryway"},
      {"Quarry Redux", "Quarry"},
      {"Monastery", "Monastery"},
      {"ziggurat2020_0", "Rooted Ziggurat Entrance"},
      {"ziggurat2020_1", "Rooted Ziggurat Upper"},
      {"ziggurat2020_2", "Rooted Ziggurat Tower"},
      {"ziggurat2020_3", "Rooted Ziggurat Lower"},
      {"ziggurat2020_FTRoom", "Rooted Ziggurat Teleporter"},
      {"Swamp Redux 2", "Swamp"},
      {"Cathedral Redux", "Cathedral"},
      {"Cathedral Arena", "Cathedral Gauntlet"},
      {"RelicVoid", "Hero's Grave"},
      {"g_elements", "Glyph Tower"},
      {"Spirit Arena", "The Heir"},
      {"Purgatory", "Purgatory"},
      {"Posterity", "Posterity"},
  };
}

// Every door the tracker knows, by display scene name. "Resurrection",
// "Coins in the Well" and "Posterity" have none.
AreaDoorMap buildAllDoors() {
  // Each key has to be spelled exactly as a display name in buildSceneNames; a mismatch would
  // still compile. A door name may stand under one area only, because findDoor leads from a door
  // to a single area. The door under "Shop" has the same text as shopPortal in the header, so the
  // two change together. A new area or door also changes the counts given in the header and the
  // tests, 63 and 215.
  return {
      {"Overworld",
       {"Spawn to Far Shore",
        "Town to Far Shore",
        "Stairs from Overworld to Mountain",
        "Temple Rafters Entrance",
        "Temple Door Entrance",
        "Stick House Entrance",
        "Overworld to Fortress",
        "Ruined Shop Entrance",
        "Hourglass Cave Entrance",
        "Old House Door Entrance",
        "Fountain HC Door Entrance",
        "Cube Cave Entrance",
        "Atoll Upper Entrance",
        "Atoll Lower Entrance",
        "Special Shop Entrance",
        "Old House Waterfall Entrance",
        "Maze Cave Entrance",
        "Ruined Passage Door Entrance",
        "Ruined Passage Not-Door Entrance",
        "Changing Room Entrance",
        "Swamp Upper Entrance",
        "Swamp Lower Entrance",
        "Dark Tomb Main Entrance",
        "Patrol Cave Entrance",
        "Caustic Light Cave Entrance",
        "Well Ladder Entrance",
        "West Garden Entrance near Belltower",
        "Windmill Entrance",
        "Entrance to Furnace under Windmill",
        "Secret Gathering Place Entrance",
        "Entrance to Furnace near West Garden",
        "West Garden Entrance from Furnace",
        "West Garden Laurels Entrance",
        "Overworld to Quarry Connector",
        "Overworld to Forest Belltower",
        "Entrance to Furnace from Beach",
        "Southeast HC Door Entrance",
        "Entrance to Furnace from Well Rail",
        "Entrance to Well from Well Rail"}},
      {"West Furnace",
       {"Furnace Exit towards Well", "Furnace Exit towards West Garden",
        "Furnace Exit under Windmill", "Furnace Exit to Beach", "Furnace Exit to Dark Tomb"}},
      {"Cube Cave", {"Cube Cave Exit"}},
      {"Stick House", {"Stick House Exit"}},
      {"Windmill", {"Windmill Exit", "Windmill Shop"}},
      {"Southeast Cross Door", {"Southeast HC Room Exit"}},
      {"Caustic Light Cave", {"Caustic Light Cave Exit"}},
      {"Ruined Passage", {"Ruined Passage Door Exit", "Ruined Passage Not-Door Exit"}},
      {"Patrol Cave", {"Guard Patrol Cave Exit"}},
      {"Secret Gathering Place", {"Secret Gathering Place Exit"}},
      {"Fountain Cross Door", {"Fountain HC Room Exit"}},
      {"Hourglass Cave", {"Hourglass Cave Exit"}},
      {"Maze Cave", {"Maze Cave Exit"}},
      {"Ruined Shop", {"Ruined Shop Exit"}},
      {"Changing Room", {"Changing Room Exit"}},
      {"Special Shop", {"Special Shop Exit"}},
      {"Old House",
       {"Old House Door Exit", "Old House Waterfall Exit", "Old House to Glyph Tower"}},
      {"Far Shore",
       {"Far Shore to Quarry", "Far Shore to Ziggurat", "Far Shore to Atoll", "Far Shore to Spawn",
        "Far Shore to Town", "Far Shore to Library", "Far Shore to Fortress", "Far Shore to Heir",
        "Far Shore to East Forest", "Far Shore to West Garden"}},
      {"Sealed Temple", {"Temple Door Exit", "Temple Rafters Exit"}},
      {"Shop", {"Shop Portal"}},
      {"Forest Belltower",
       {"Forest Belltower to Forest", "Forest Belltower to Overworld",
        "Forest Belltower to Guard Captain Room", "Forest Belltower to Fortress"}},
      {"East Forest",
       {"Forest to Far Shore", "Forest to Belltower", "Forest Guard House 1 Gate Entrance",
        "Forest Guard House 1 Lower Entrance", "Forest Guard House 2 Upper Entrance",
        "Forest Guard House 2 Lower Entrance", "Forest Grave Path Lower Entrance",
        "Forest Grave Path Upper Entrance", "Forest Dance Fox Outside Doorway"}},
      {"Forest Grave Path",
       {"East Forest Hero's Grave", "Forest Grave Path Upper Exit",
        "Forest Grave Path Lower Exit"}},
      {"Guardhouse 2", {"Guard House 2 Upper Exit", "Guard House 2 Lower Exit"}},
      {"Guardhouse 1",
       {"Guard House 1 Dance Fox Exit", "Guard House 1 Lower Exit",
        "Guard House 1 to Guard Captain Room", "Guard House 1 Upper Forest Exit"}},
      {"Forest Boss Room", {"Guard Captain Room Gate Exit", "Guard Captain Room Non-Gate Exit"}},
      {"Beneath the Well", {"Well to Well Boss", "Well Exit towards Furnace", "Well Ladder Exit"}},
      {"Dark Tomb Checkpoint", {"Well Boss to Well", "Checkpoint to Dark Tomb"}},
      {"Dark Tomb", {"Dark Tomb to Overworld", "Dark Tomb to Checkpoint", "Dark Tomb to Furnace"}},
      {"West Garden",
       {"West Garden Shop", "West Garden to Magic Dagger House", "West Garden to Far Shore",
        "West Garden Hero's Grave", "West Garden Laurels Exit",
        "West Garden Exit near Hero's Grave", "West Garden Exit after Boss"}},
      {"West Garden House", {"Magic Dagger House Exit"}},
      {"Ruined Atoll",
       {"Atoll Upper Exit", "Atoll Lower Exit", "Frog Stairs Mouth Entrance",
        "Frog Stairs Eye Entrance", "Atoll Shop", "Atoll Statue Teleporter", "Atoll to Far Shore"}},
      {"Frog Stairway",
       {"Frog Stairs Eye Exit", "Frog Stairs Mouth Exit", "Frog Stairs to Frog's Domain's Entrance",
        "Frog Stairs to Frog's Domain's Exit"}},
      {"Frog's Domain", {"Frog's Domain Orb Exit", "Frog's Domain Ladder Exit"}},
      {"Library Exterior", {"Library Exterior Tree", "Library Exterior Ladder"}},
      {"Library Hall",
       {"Library Hall Bookshelf Exit", "Library Hero's Grave", "Library Hall to Rotunda"}},
      {"Library Rotunda", {"Library Rotunda Upper Exit", "Library Rotunda Lower Exit"}},
      {"Library Lab",
       {"Library Lab to Rotunda", "Library to Far Shore", "Library Lab to Librarian Arena"}},
      {"Librarian", {"Librarian Arena Exit"}},
      {"Beneath the Fortress",
       {"Beneath the Earth to Fortress Courtyard", "Beneath the Earth to Fortress Interior"}},
      {"Eastern Vault Fortress",
       {"Fortress Interior Shop", "Fortress Interior to East Fortress Upper",
        "Fortress Interior to East Fortress Lower", "Fortress Interior to Beneath the Earth",
        "Fortress Interior to Siege Engine Arena", "Fortress Interior Main Exit"}},
      {"Fortress East Shortcut",
       {"East Fortress to Interior Lower", "East Fortress to Interior Upper",
        "East Fortress to Courtyard"}},
      {"Fortress Grave Path",
       {"Fortress Grave Path Dusty Entrance", "Fortress Hero's Grave",
        "Fortress Grave Path Upper Exit", "Fortress Grave Path Lower Exit"}},
      {"Fortress Courtyard",
       {"Fortress Courtyard to Fortress Grave Path Lower",
        "Fortress Courtyard to Fortress Grave Path Upper", "Fortress Courtyard to Overworld",
        "Fortress Courtyard to Fortress Interior", "Fortress Courtyard to East Fortress",
        "Fortress Courtyard to Beneath the Earth", "Fortress Courtyard Shop",
        "Fortress Courtyard to Forest Belltower"}},
      {"Fortress Leaf Piles", {"Dusty Exit"}},
      {"Fortress Arena", {"Fortress to Far Shore", "Siege Engine Arena to Fortress"}},
      {"Lower Mountain",
       {"Mountain to Quarry", "Stairs to Top of the Mountain", "Mountain to Overworld"}},
      {"Top of the Mountain", {"Top of the Mountain Exit"}},
      {"Quarry Entryway", {"Quarry Connector to Quarry", "Quarry Connector to Overworld"}},
      {"Quarry",
       {"Quarry to Far Shore", "Quarry to Ziggurat", "Quarry to Monastery Front",
        "Quarry to Monastery Back", "Quarry to Overworld Exit", "Quarry Shop",
        "Quarry to Mountain"}},
      {"Monastery", {"Monastery Hero's Grave", "Monastery Rear Exit", "Monastery Front Exit"}},
      {"Rooted Ziggurat Entrance",
       {"Ziggurat Entry Hallway to Quarry", "Ziggurat Entry Hallway to Ziggurat Upper"}},
      {"Rooted Ziggurat Upper",
       {"Ziggurat Upper to Ziggurat Entry Hallway", "Ziggurat Upper to Ziggurat Tower"}},
      {"Rooted Ziggurat Tower",
       {"Ziggurat Tower to Ziggurat Upper", "Ziggurat Tower to Ziggurat Lower"}},
      {"Rooted Ziggurat Lower",
       {"Ziggurat Lower to Ziggurat Tower", "Ziggurat Portal Room Entrance"}},
      {"Rooted Ziggurat Teleporter", {"Ziggurat to Far Shore", "Ziggurat Portal Room Exit"}},
      {"Swamp",
       {"Swamp Shop", "Swamp Upper Exit", "Swamp Lower Exit", "Swamp to Gauntlet",
        "Swamp Hero's Grave", "Swamp to Cathedral Secret Legend Room Entrance",
        "Swamp to Cathedral Main Entrance"}},
      {"Cathedral",
       {"Cathedral Secret Legend Room Exit", "Cathedral Main Exit", "Cathedral Elevator"}},
      {"Cathedral Gauntlet", {"Gauntlet Shop", "Gauntlet Elevator", "Gauntlet to Swamp"}},
      {"Hero's Grave",
       {"Hero's Grave to Swamp", "Hero's Grave to Fortress", "Hero's Grave to Library",
        "Hero's Grave to East Forest", "Hero's Grave to West Garden", "Hero's Grave to Monastery"}},
      {"Glyph Tower", {"Glyph Tower Exit"}},
      {"The Heir", {"Heir Arena Exit"}},
      {"Purgatory", {"Purgatory Bottom Exit", "Purgatory Top Exit"}},
  };
}

// The report every request starts from: one zeroed entry per display scene
// name. emptySave copies it, which is far cheaper than building it anew.
Save buildEmptySave(const SceneNameMap& names) {
  Save report;
  // try_emplace with a key alone adds a default-built entry. The loop follows the raw names,
  // starting with "Archipelagos Redux" and so with "West Garden", which need not be the order
  // Scenes keeps; buildAreaIndex therefore reads positions off the finished report.
  for (const auto& [raw, display] : names) report.Scenes.try_emplace(display);
  return report;
}

}  // namespace

// Defined in this order on purpose: each table is built from the ones above.
// Nothing reads them during static initialisation; they are complete before
// main runs and only read afterwards.
const SceneNameMap sceneNames = buildSceneNames();
// The header's extern declaration gives this constant external linkage; a const at namespace scope
// would otherwise be private to this file.
const AreaDoorMap allDoors = buildAllDoors();

namespace {
// Must not change once built: areaIndex holds views of its keys and positions in its Scenes. An
// area added later would put the positions after it off by one, and could move the text the views
// point at.
const Save emptySaveTemplate = buildEmptySave(sceneNames);

// sceneNames by hash: a save names its scene dozens of times, and a hash
// probe costs a fraction of the tree's string comparisons. The views are of
// sceneNames' own keys.
NameIndex<const std::string*> buildSceneIndex(const SceneNameMap& names) {
  // Needed only for the constructor: NameIndex copies each view and pointer into its own slots, so
  // this vector may go when the function returns. For 66 names the index doubles its 16 slots
  // until there are at least 132, which gives 256, so a probe always meets a free slot to stop at.
  std::vector<std::pair<std::string_view, const std::string*>> entries;
  // Binding by reference matters: raw and display are the strings inside the map's own nodes, so
  // the view and the address outlast the loop. With a copy per step, both would point at strings
  // already gone.
  for (const auto& [raw, display] : names) entries.emplace_back(raw, &display);
  return NameIndex<const std::string*>(entries);
}
const NameIndex<const std::string*> sceneIndex = buildSceneIndex(sceneNames);

// The empty report's areas by hash, to their positions in its Scenes.
NameIndex<std::size_t> buildAreaIndex(const Save& report) {
  // The index keeps views of the report's keys, so the caller must pass an object that outlives
  // it; with a temporary, such as the result of emptySave(), they would dangle.
  std::vector<std::pair<std::string_view, std::size_t>> entries;
  // The stored value is i, the entry's place in the order Scenes keeps. Keys are unique there and
  // none is empty, and NameIndex needs both: it takes an empty name for a free slot.
  for (std::size_t i = 0; i < report.Scenes.size(); ++i) entries.emplace_back(report.Scenes.nth(i)->first, i);
  return NameIndex<std::size_t>(entries);
}
const NameIndex<std::size_t> areaIndex = buildAreaIndex(emptySaveTemplate);
}  // namespace

// Gives the place of an area's entry in the empty report's Scenes, or noPosition for an unknown
// name. The number also holds in a copy from emptySave(), as long as no entry has been added to or
// removed from its Scenes. It takes display names, not raw ones: "Overworld" is found, "Overworld
// Redux" is not.
std::size_t emptySavePosition(std::string_view area) {
  const std::size_t* found = areaIndex.find(area);
  // Zero is a valid position, so the test is on the pointer and not on the number behind it.
  return found == nullptr ? noPosition : *found;
}

// Matches whole names, so "shop" and "Shop " both miss. An empty name misses as well: no stored
// name has its length, so the probe runs on to a free slot. The result points into sceneNames,
// which keeps ownership of the string.
const std::string* findSceneName(std::string_view raw) {
  // Two levels of pointer: the outer one points at the value in the index's slot, and that value
  // is the address of a display name. Only the outer one can be null, since buildSceneIndex stores
  // addresses of existing strings.
  const std::string* const* found = sceneIndex.find(raw);
  return found == nullptr ? nullptr : *found;
}

// Wraps findSceneName for callers that want a name of their own and a ready message. One of the
// two fields is filled: "Shop" gives the name "Shop" and no error, "shop" gives no name and
// "unrecognized scene: shop".
SceneTranslation TranslateScene(std::string_view raw) {
  if (const std::string* display = findSceneName(raw)) return {*display, {}};
  // The prefix keeps the error from being empty even when raw is, and ok() relies on that: it
  // takes an empty error as success.
  std::string error = "unrecognized scene: ";
  // raw is added as it came, with any quote or line break it holds.
  error.append(raw);
  return {{}, std::move(error)};
}

// Returns by value, so each caller gets a report of its own to fill in, and changes to it reach
// neither the template nor later copies.
Save emptySave() { return emptySaveTemplate; }

}  // namespace waymarrow
