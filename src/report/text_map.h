#pragma once
// The report's map type: byte-string keys in ascending unsigned byte order
// (the order the JSON text lists them in), stored flat. The entries sit in
// one vector kept sorted, and the bytes of every key in one buffer of the
// map's own, so a map costs a few allocations in all rather than a tree node
// and a key string per entry. With std::string_view as the value type the
// map keeps its own copy of each value's bytes in that buffer as well: a
// map of text to text owns all its text.
//
// A key greater than every key already held is appended at the end; any
// other key goes in its place after a binary search. insertAll takes many
// entries in any order with one sort, for a map filled from unsorted input.
//
// The interface is the part of std::map that the program uses. Keys (and
// text values) are handed out as std::string_view into the map, valid until
// the map is changed or destroyed.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace waymarrow {

template <typename V>
class TextMap {
  static constexpr bool textValues = std::is_same_v<V, std::string_view>;

  // Where a piece of text lies in bytes_. Offsets rather than views, so that
  // copying a map (as every new report does) is a plain copy.
  struct Text {
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
  };
  using Stored = std::conditional_t<textValues, Text, V>;
  struct Entry {
    // The key's first eight bytes as a big-endian number (zeros after a
    // shorter key): comparing these settles most comparisons of two keys
    // without a call to memcmp.
    std::uint64_t prefix;
    Text key;
    Stored value;
  };

  // What an iterator yields: the key, and the value by reference (a text
  // value as a view).
  template <bool Const>
  using Item = std::pair<std::string_view,
                         std::conditional_t<textValues, std::string_view,
                                            std::conditional_t<Const, const V&, V&>>>;

  template <bool Const>
  class Iterator {
    using Map = std::conditional_t<Const, const TextMap, TextMap>;

   public:
    using iterator_category = std::forward_iterator_tag;
    using difference_type = std::ptrdiff_t;
    using value_type = Item<Const>;
    using reference = value_type;
    using pointer = void;

    // What operator-> hands out: the pair, alive for the full expression.
    struct Arrow {
      value_type item;
      const value_type* operator->() const { return &item; }
    };

    Iterator() = default;
    Iterator(Map* map, std::size_t index) : map_(map), index_(index) {}
    // A mutable iterator converts to a const one, as with std::map.
    operator Iterator<true>() const { return {map_, index_}; }

    value_type operator*() const { return {map_->keyOf(index_), map_->valueAt(index_)}; }
    Arrow operator->() const { return {**this}; }
    Iterator& operator++() {
      ++index_;
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++index_;
      return before;
    }
    friend bool operator==(const Iterator& a, const Iterator& b) { return a.index_ == b.index_; }

   private:
    Map* map_ = nullptr;
    std::size_t index_ = 0;
  };

  // What operator[] of a text map gives: assigning to it stores a copy.
  class TextValue {
   public:
    TextValue(TextMap& map, std::size_t index) : map_(map), index_(index) {}
    TextValue& operator=(std::string_view text) {
      map_.entries_[index_].value = map_.keep(text);
      return *this;
    }
    operator std::string_view() const { return map_.valueAt(index_); }

   private:
    TextMap& map_;
    std::size_t index_;
  };

 public:
  using key_type = std::string_view;
  using mapped_type = V;
  using value_type = std::pair<std::string_view, V>;
  using iterator = Iterator<false>;
  using const_iterator = Iterator<true>;
  using size_type = std::size_t;

  TextMap() = default;
  TextMap(std::initializer_list<value_type> entries) {
    insertAll(std::span<const value_type>(entries.begin(), entries.size()));
  }

  bool empty() const { return entries_.empty(); }
  std::size_t size() const { return entries_.size(); }

  iterator begin() { return {this, 0}; }
  iterator end() { return {this, entries_.size()}; }
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, entries_.size()}; }

  iterator find(std::string_view key) { return {this, indexOf(key)}; }
  const_iterator find(std::string_view key) const { return {this, indexOf(key)}; }
  std::size_t count(std::string_view key) const { return contains(key) ? 1 : 0; }
  bool contains(std::string_view key) const { return indexOf(key) != entries_.size(); }

  decltype(auto) at(std::string_view key) { return valueAt(indexOrThrow(key)); }
  decltype(auto) at(std::string_view key) const { return valueAt(indexOrThrow(key)); }

  // The value for `key`, a new zero (or empty) value when the key is new.
  decltype(auto) operator[](std::string_view key) {
    const std::size_t index = place(key).first;
    if constexpr (textValues) {
      return TextValue(*this, index);
    } else {
      return (entries_[index].value);
    }
  }

  std::pair<iterator, bool> try_emplace(std::string_view key) {
    const auto [index, added] = place(key);
    return {iterator(this, index), added};
  }

  template <typename T>
  std::pair<iterator, bool> insert_or_assign(std::string_view key, T&& value) {
    const auto [index, added] = place(key);
    if constexpr (textValues) {
      entries_[index].value = keep(value);
    } else {
      entries_[index].value = std::forward<T>(value);
    }
    return {iterator(this, index), added};
  }

  // Inserts or assigns all `entries` at once, in any order; of several
  // entries for one key the last one stands. One sort for them all, where
  // one insert_or_assign each would search and shift each time.
  void insertAll(std::span<const value_type> entries) {
    if (!entries_.empty()) {
      // The entries held go in front of the new ones, which thus win.
      std::vector<value_type> all;
      all.reserve(entries_.size() + entries.size());
      for (std::size_t i = 0; i < entries_.size(); ++i) all.emplace_back(keyOf(i), valueAt(i));
      all.insert(all.end(), entries.begin(), entries.end());
      TextMap merged;
      merged.insertAll(all);
      *this = std::move(merged);
      return;
    }

    // Sort positions, not entries: by a key's first sixteen bytes read as
    // two big-endian numbers, which settles nearly every comparison without
    // a memcmp, then by the rest of the key, then by position, so that the
    // last of equal keys ends its run.
    struct Ordered {
      std::uint64_t high;
      std::uint64_t low;
      std::size_t position;
    };
    // A few dozen entries, as one area's checks, sort on the stack.
    constexpr std::size_t onStack = 64;
    Ordered local[onStack];
    std::vector<Ordered> large;
    if (entries.size() > onStack) large.resize(entries.size());
    const std::span<Ordered> order(entries.size() > onStack ? large.data() : local, entries.size());
    std::size_t bytes = 0;
    for (std::size_t p = 0; p < entries.size(); ++p) {
      const std::string_view key = entries[p].first;
      order[p] = {prefixOf(key, 0), prefixOf(key, 8), p};
      bytes += key.size();
      if constexpr (textValues) bytes += entries[p].second.size();
    }
    const auto sameStart = [](const Ordered& a, const Ordered& b) { return a.high == b.high && a.low == b.low; };
    std::sort(order.begin(), order.end(), [&](const Ordered& a, const Ordered& b) -> bool {
      // Without branches on the halves, whose outcome no predictor guesses:
      // only keys alike in their first sixteen bytes take the branch.
      if (!sameStart(a, b)) return (a.high < b.high) | ((a.high == b.high) & (a.low < b.low));
      // Alike so far (the zeros after a short key make "a" and "a\0" start
      // alike too): the whole keys decide.
      const int byKey = entries[a.position].first.compare(entries[b.position].first);
      return byKey != 0 ? byKey < 0 : a.position < b.position;
    });

    // The buffer is sized once and the text copied straight in.
    entries_.reserve(order.size());
    bytes_.resize(bytes);
    char* out = bytes_.data();
    const auto copy = [&](std::string_view text) {
      const Text kept{static_cast<std::uint32_t>(out - bytes_.data()), static_cast<std::uint32_t>(text.size())};
      std::memcpy(out, text.data(), text.size());
      out += text.size();
      return kept;
    };
    for (std::size_t i = 0; i < order.size(); ++i) {
      const Ordered& at = order[i];
      if (i + 1 < order.size() && sameStart(at, order[i + 1]) &&
          entries[at.position].first == entries[order[i + 1].position].first)
        continue;
      const value_type& entry = entries[at.position];
      const Text key = copy(entry.first);
      if constexpr (textValues) {
        entries_.push_back({at.high, key, copy(entry.second)});
      } else {
        entries_.push_back({at.high, key, entry.second});
      }
    }
    bytes_.resize(static_cast<std::size_t>(out - bytes_.data()));
  }

  // Room for `entries` entries holding `bytes` bytes of text in all.
  void reserve(std::size_t entries, std::size_t bytes) {
    entries_.reserve(entries);
    bytes_.reserve(bytes);
  }

  // Equal when both hold the same keys with equal values; how the bytes lie
  // in the buffer plays no part.
  friend bool operator==(const TextMap& a, const TextMap& b) {
    if (a.entries_.size() != b.entries_.size()) return false;
    for (std::size_t i = 0; i < a.entries_.size(); ++i) {
      if (a.keyOf(i) != b.keyOf(i) || !(a.valueAt(i) == b.valueAt(i))) return false;
    }
    return true;
  }

 private:
  std::string_view view(Text text) const { return {bytes_.data() + text.offset, text.size}; }
  std::string_view keyOf(std::size_t index) const { return view(entries_[index].key); }

  decltype(auto) valueAt(std::size_t index) const {
    if constexpr (textValues) {
      return view(entries_[index].value);
    } else {
      return (entries_[index].value);
    }
  }
  decltype(auto) valueAt(std::size_t index) {
    if constexpr (textValues) {
      return view(entries_[index].value);
    } else {
      return (entries_[index].value);
    }
  }

  // Copies `text` into the buffer.
  Text keep(std::string_view text) {
    const Text kept{static_cast<std::uint32_t>(bytes_.size()), static_cast<std::uint32_t>(text.size())};
    bytes_.append(text);
    return kept;
  }

  // Eight bytes of `key` from `from` on as a big-endian number, with zeros
  // for the bytes after its end: numbers compare as the bytes do.
  static std::uint64_t prefixOf(std::string_view key, std::size_t from = 0) {
    unsigned char b[8] = {};
    if (key.size() >= from + 8) {
      std::memcpy(b, key.data() + from, 8);  // a fixed size: one load
    } else {
      for (std::size_t i = from; i < key.size(); ++i) b[i - from] = static_cast<unsigned char>(key[i]);
    }
    return std::uint64_t{b[0]} << 56 | std::uint64_t{b[1]} << 48 | std::uint64_t{b[2]} << 40 |
           std::uint64_t{b[3]} << 32 | std::uint64_t{b[4]} << 24 | std::uint64_t{b[5]} << 16 |
           std::uint64_t{b[6]} << 8 | std::uint64_t{b[7]};
  }

  // Whether the entry at `index` sorts before `key`, whose prefix is given.
  bool before(std::size_t index, std::uint64_t prefix, std::string_view key) const {
    const std::uint64_t held = entries_[index].prefix;
    if (held != prefix) return held < prefix;
    return keyOf(index) < key;
  }

  bool equal(std::size_t index, std::uint64_t prefix, std::string_view key) const {
    return entries_[index].prefix == prefix && keyOf(index) == key;
  }

  // Index of the first entry whose key is not less than `key`.
  std::size_t lowerBound(std::uint64_t prefix, std::string_view key) const {
    // Keys given in ascending order land at the end: one comparison.
    if (entries_.empty() || before(entries_.size() - 1, prefix, key)) return entries_.size();
    std::size_t low = 0;
    std::size_t high = entries_.size() - 1;  // the entry at high is not before key
    while (low < high) {
      const std::size_t middle = low + (high - low) / 2;
      if (before(middle, prefix, key)) {
        low = middle + 1;
      } else {
        high = middle;
      }
    }
    return low;
  }

  // Index of the entry for `key`, or size() when there is none.
  std::size_t indexOf(std::string_view key) const {
    const std::uint64_t prefix = prefixOf(key);
    const std::size_t at = lowerBound(prefix, key);
    return at < entries_.size() && equal(at, prefix, key) ? at : entries_.size();
  }

  std::size_t indexOrThrow(std::string_view key) const {
    const std::size_t at = indexOf(key);
    if (at == entries_.size()) throw std::out_of_range("TextMap::at: no such key");
    return at;
  }

  // Index of the entry for `key`, made with a zero value if there was none,
  // and whether it was made.
  std::pair<std::size_t, bool> place(std::string_view key) {
    const std::uint64_t prefix = prefixOf(key);
    const std::size_t at = lowerBound(prefix, key);
    if (at < entries_.size() && equal(at, prefix, key)) return {at, false};
    const Text kept = keep(key);
    entries_.insert(entries_.begin() + static_cast<std::ptrdiff_t>(at), Entry{prefix, kept, Stored{}});
    return {at, true};
  }

  std::vector<Entry> entries_;
  std::string bytes_;
};

}  // namespace waymarrow
