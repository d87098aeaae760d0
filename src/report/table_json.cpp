#include "report/table_json.h"

#include "game/door_lookup.h"
#include "game/locations.h"
#include "text/json_escape.h"

namespace waymarrow {

std::uint32_t TableJson::addPiece(std::string_view before, std::string_view name, std::string_view after) {
  const std::size_t offset = text_.size();
  std::string escaped(name.size() * maxEscapedJsonBytes, '\0');
  escaped.resize(writeEscapedJson<JsonEscaping::Report>(escaped.data(), name));
  text_.append(before).append(escaped).append(after);
  return static_cast<std::uint32_t>(offset);
}

void TableJson::addDoor(std::string_view name) {
  std::size_t i = slotOf(name.data());
  while (doors_[i].name != nullptr) {
    if (doors_[i].name == name.data() && doors_[i].nameSize == name.size()) return;
    i = (i + 1) & mask_;
  }
  const std::uint32_t offset = addPiece(",\"", name, "\":");
  doors_[i] = {name.data(), static_cast<std::uint32_t>(name.size()), offset,
               static_cast<std::uint32_t>(text_.size() - offset)};
}

TableJson::TableJson() {
  const Save empty = emptySave();
  // The pieces' views are taken once text_ is complete, so they are
  // offsets until then; the names are the tables' own, which outlive this.
  for (const auto& [key, scene] : empty.Scenes) {
    // emptySave() copies one report, whose keys are views of sceneNames.
    const std::uint32_t offset = addPiece(",\"", key, "\":{\"Totals\":{\"Entrances\":{\"Total\":");
    areas_.push_back({key.data(), static_cast<std::uint32_t>(key.size()), offset,
                      static_cast<std::uint32_t>(text_.size() - offset)});
  }
  std::size_t size = 16;
  while (size < 2 * (doorCount() + 1)) size *= 2;
  doors_.resize(size);
  mask_ = size - 1;
  for (const AreaDoors& area : doorsByArea()) {
    for (const DoorInfo* door : area.byName) addDoor(door->name);
  }
  addDoor(shopPortal);
}

const TableJson& tableJson() {
  static const TableJson table;
  return table;
}

}  // namespace waymarrow
