#pragma once
// The JSON text of the game's tables, escaped once: each area's member head
// and each door's name as a key. The report writer copies it for keys that
// are views of the tables' own text (the same address and length, so the
// same bytes) and escapes everything else as it comes, destinations too:
// finding a destination among the doors would cost about what escaping it
// does. Built on first use, read-only after.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace waymarrow {

class TableJson {
 public:
  // A name of the tables and its text in the table's.
  struct Piece {
    const char* name = nullptr;
    std::size_t nameSize = 0;
    std::string_view text;

    bool isOf(std::string_view view) const { return name == view.data() && nameSize == view.size(); }
  };

  struct Area {
    // `,"<area>":{"Totals":{"Entrances":{"Total":`
    Piece head;
    // `,"<door>":` for each door of the area, in the order of its Entrances.
    std::span<const Piece> doors;
  };

  TableJson();
  TableJson(const TableJson&) = delete;
  TableJson& operator=(const TableJson&) = delete;

  // The area at `position` among the Scenes of emptySave(), when `key` is
  // that entry's own key; nullptr when not.
  const Area* area(std::size_t position, std::string_view key) const {
    if (position >= areas_.size() || !areas_[position].head.isOf(key)) return nullptr;
    return &areas_[position];
  }

 private:
  std::string text_;
  std::vector<Piece> doorPieces_;  // area by area, in the order of doorsByArea()
  std::vector<Area> areas_;        // by position among emptySave()'s Scenes
};

const TableJson& tableJson();

}  // namespace waymarrow
