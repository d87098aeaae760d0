#pragma once
// A growable buffer for text that is written as soon as its room is made,
// such as a reply body: the room is allocated and left as it is, where a
// std::string's resize would first fill it with zeros only for them to be
// written over.
#include <cstddef>
#include <memory>
#include <string_view>

namespace waymarrow {

class TextBuffer {
 public:
  TextBuffer() = default;
  explicit TextBuffer(std::size_t capacity) { reserve(capacity); }

  // Room for at least `n` bytes after the text, to be written through the
  // pointer and then committed. Growing keeps the text and at least doubles
  // the capacity; the pointer is good until the next call of room or
  // reserve.
  char* room(std::size_t n) {
    if (capacity_ - size_ < n) [[unlikely]] grow(n);
    return bytes_.get() + size_;
  }
  // The first `n` bytes of the room are text now.
  void commit(std::size_t n) { size_ += n; }

  void reserve(std::size_t capacity);

  char* data() { return bytes_.get(); }
  std::string_view view() const { return {bytes_.get(), size_}; }
  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }

 private:
  [[gnu::noinline]] void grow(std::size_t n);

  std::unique_ptr<char[]> bytes_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace waymarrow
