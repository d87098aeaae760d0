#pragma once
// Reads structured values off a fuzzer's input, front to back. Once the bytes
// run out every value is zero or empty, so any input decodes to something.
#include <cstddef>
#include <cstdint>
#include <string>

namespace waymarrow::fuzz {

class ByteSource {
 public:
  ByteSource(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  bool empty() const { return pos_ >= size_; }

  std::uint8_t byte() { return empty() ? 0 : data_[pos_++]; }

  bool flag() { return (byte() & 1) != 0; }

  // A value in [0, bound), bound > 0.
  std::size_t below(std::size_t bound) { return byte() % bound; }

  // Eight bytes, little-endian; missing bytes count as zero.
  std::int64_t integer() {
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i) value |= std::uint64_t{byte()} << (8 * i);
    return static_cast<std::int64_t>(value);
  }

  // A length byte, then that many bytes (fewer when the input ends).
  std::string text() {
    std::size_t length = byte();
    std::size_t left = size_ - pos_;
    std::size_t take = length < left ? length : left;
    std::string out(reinterpret_cast<const char*>(data_ + pos_), take);
    pos_ += take;
    return out;
  }

  std::string rest() {
    std::string out;
    if (!empty()) out.assign(reinterpret_cast<const char*>(data_ + pos_), size_ - pos_);
    pos_ = size_;
    return out;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

}  // namespace waymarrow::fuzz
