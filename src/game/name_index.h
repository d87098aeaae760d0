#pragma once
// An exact lookup in a fixed set of names, built once at start-up and
// read-only after: open addressing in a power-of-two table at most half
// full, so a probe is a mask, a load and a length test, with one byte
// comparison for a hit. The hash reads only the name's length and its
// first and last eight bytes, which tell the game's names apart.
// bench/readers_bench.cpp holds it against boost::unordered_flat_map
// (NameLookup/*), which hashes every byte of a name; the routes measured
// with each, alternating and pinned (scripts/ab_bench.sh), are what keep it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

namespace waymarrow {

template <typename T>
class NameIndex {
 public:
  // `entries` hold distinct, non-empty names; their text must outlive the
  // index.
  explicit NameIndex(const std::vector<std::pair<std::string_view, T>>& entries) {
    std::size_t size = 16;
    while (size < 2 * entries.size()) size *= 2;
    slots_.resize(size);
    mask_ = size - 1;
    for (const auto& [name, value] : entries) {
      std::size_t i = hash(name) & mask_;
      while (!slots_[i].name.empty()) i = (i + 1) & mask_;
      slots_[i] = {name, value};
    }
  }

  // The value of exactly `name`, or nullptr.
  const T* find(std::string_view name) const {
    for (std::size_t i = hash(name) & mask_;; i = (i + 1) & mask_) {
      const Slot& slot = slots_[i];
      if (slot.name.empty()) return nullptr;
      if (slot.name.size() == name.size() && std::memcmp(slot.name.data(), name.data(), name.size()) == 0)
        return &slot.value;
    }
  }

 private:
  struct Slot {
    std::string_view name;
    T value{};
  };

  static std::size_t hash(std::string_view name) {
    const std::size_t n = name.size();
    std::uint64_t head = 0;
    std::uint64_t tail = 0;
    if (n >= 8) {
      std::memcpy(&head, name.data(), 8);
      std::memcpy(&tail, name.data() + n - 8, 8);
    } else if (n > 0) {
      std::memcpy(&head, name.data(), n);
    }
    const std::uint64_t mixed = (head * 0x9E3779B97F4A7C15u) ^ (tail * 0xC2B2AE3D27D4EB4Fu) ^ n;
    return static_cast<std::size_t>(mixed ^ (mixed >> 32));
  }

  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
};

}  // namespace waymarrow
