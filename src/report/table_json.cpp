#include "report/table_json.h"

#include "game/door_lookup.h"
#include "game/locations.h"
#include "report/save.h"
#include "text/json_escape.h"

namespace waymarrow {

namespace {

// `before`, `name` escaped and `after`, appended to `text`; its offset and
// length there.
std::pair<std::size_t, std::size_t> appendPiece(std::string& text, std::string_view before, std::string_view name,
                                                std::string_view after) {
  const std::size_t offset = text.size();
  std::string escaped(name.size() * maxEscapedJsonBytes, '\0');
  escaped.resize(writeEscapedJson<JsonEscaping::Report>(escaped.data(), name));
  text.append(before).append(escaped).append(after);
  return {offset, text.size() - offset};
}

}  // namespace

TableJson::TableJson() {
  // The pieces' text is placed once text_ is complete (appending moves
  // it); until then it is kept as offsets. The names are the tables' own,
  // which outlive this.
  std::vector<std::pair<std::size_t, std::size_t>> places;
  const Save empty = emptySave();
  // emptySave() copies one report, whose keys are views of sceneNames.
  for (const auto& [key, scene] : empty.Scenes) {
    areas_.push_back({.head = {key.data(), key.size(), {}}, .doors = {}});
    places.push_back(appendPiece(text_, ",\"", key, "\":{\"Totals\":{\"Entrances\":{\"Total\":"));
  }
  std::vector<std::pair<std::size_t, std::size_t>> doorPlaces;
  std::vector<std::pair<std::size_t, std::size_t>> areaDoors(areas_.size());  // first piece, count
  for (const AreaDoors& area : doorsByArea()) {
    if (area.sceneIndex < areaDoors.size()) areaDoors[area.sceneIndex] = {doorPieces_.size(), area.byName.size()};
    for (const DoorInfo* door : area.byName) {
      doorPieces_.push_back({door->name.data(), door->name.size(), {}});
      doorPlaces.push_back(appendPiece(text_, ",\"", door->name, "\":"));
    }
  }

  const auto place = [this](std::pair<std::size_t, std::size_t> at) {
    return std::string_view(text_).substr(at.first, at.second);
  };
  for (std::size_t i = 0; i < areas_.size(); ++i) {
    areas_[i].head.text = place(places[i]);
    areas_[i].doors = std::span<const Piece>(doorPieces_).subspan(areaDoors[i].first, areaDoors[i].second);
  }
  for (std::size_t i = 0; i < doorPieces_.size(); ++i) doorPieces_[i].text = place(doorPlaces[i]);
}

const TableJson& tableJson() {
  static const TableJson table;
  return table;
}

}  // namespace waymarrow
