/*
 * Gives each non-empty text a heap block of its own, held by buffers_.
 */
#include "text/text_store.h"

#include <cstring>

namespace waymarrow {

std::string_view TextStore::copyOf(std::string_view text) {
  if (text.empty()) return {};
  std::shared_ptr<char[]> bytes(new char[text.size()]);
  std::memcpy(bytes.get(), text.data(), text.size());
  const std::string_view copy(bytes.get(), text.size());
  // Moving the pointer leaves the bytes where `copy` points.
  buffers_.push_back(std::move(bytes));
  return copy;
}

}  // namespace waymarrow
