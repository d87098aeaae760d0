/*
 * Moves the text to a larger block when room runs out; the capacity never shrinks.
 */
#include "text/text_buffer.h"

#include <algorithm>
#include <cstring>

namespace waymarrow {

void TextBuffer::reserve(std::size_t capacity) {
  if (capacity <= capacity_) return;
  std::unique_ptr<char[]> bytes = std::make_unique_for_overwrite<char[]>(capacity);
  if (size_ > 0) std::memcpy(bytes.get(), bytes_.get(), size_);
  bytes_ = std::move(bytes);
  capacity_ = capacity;
}

// Doubling a capacity of 0 gives 0, so size_ + n decides there.
void TextBuffer::grow(std::size_t n) { reserve(std::max(2 * capacity_, size_ + n)); }

}  // namespace waymarrow
