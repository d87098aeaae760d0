#pragma once
// The JSON text of the game's tables, escaped once: each area's member head
// and each door's name as a key and as a value. The report writer copies it
// for keys and values that are views of the tables' own text (the same
// address and length, so the same bytes) and escapes everything else as it
// comes. Built on first use, read-only after.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace waymarrow {

class TableJson {
 public:
  TableJson();

  // `,"<area>":{"Totals":{"Entrances":{"Total":` when `key` is the key of
  // the entry at `position` among the Scenes of emptySave(); empty when not.
  std::string_view areaHead(std::size_t position, std::string_view key) const {
    if (position >= areas_.size()) return {};
    const Area& area = areas_[position];
    if (area.name != key.data() || area.nameSize != key.size()) return {};
    return std::string_view(text_.data() + area.offset, area.size);
  }

  // `,"<door>":` when `name` is a door's name in the tables' own text (a
  // door of doorsByArea(), or shopPortal); empty when not. Its middle,
  // without the comma and the colon, is the name as a string.
  std::string_view doorMember(std::string_view name) const {
    for (std::size_t i = slotOf(name.data());; i = (i + 1) & mask_) {
      const Door& door = doors_[i];
      if (door.name == name.data() && door.nameSize == name.size())
        return std::string_view(text_.data() + door.offset, door.size);
      if (door.name == nullptr) return {};
    }
  }

 private:
  struct Area {
    const char* name = nullptr;
    std::uint32_t nameSize = 0;
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
  };
  // A slot of an open-addressed table keyed by the name's address.
  struct Door {
    const char* name = nullptr;
    std::uint32_t nameSize = 0;
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
  };

  std::size_t slotOf(const char* name) const {
    const auto address = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(name));
    return static_cast<std::size_t>((address * 0x9E3779B97F4A7C15u) >> 40) & mask_;
  }
  std::uint32_t addPiece(std::string_view before, std::string_view name, std::string_view after);
  void addDoor(std::string_view name);

  std::string text_;
  std::vector<Area> areas_;  // by position among emptySave()'s Scenes
  std::vector<Door> doors_;  // a power of two, at most half full
  std::size_t mask_ = 0;
};

const TableJson& tableJson();

}  // namespace waymarrow
