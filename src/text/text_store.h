#pragma once
// The bytes a report's text points into. A reader hands over the buffers it
// read a file into, so the names in the report are views of the file's own
// bytes instead of copies; text from anywhere else is copied in. Nothing
// stored ever moves, so every view stays valid while the store lives. A
// copy of a store shares the stored bytes, which are never changed.
#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

namespace waymarrow {

class TextStore {
 public:
  // Takes over a buffer that views already point into.
  void adopt(std::shared_ptr<const char[]> buffer) { buffers_.push_back(std::move(buffer)); }

  // A copy of `text` that lives as long as the store.
  std::string_view copyOf(std::string_view text);

 private:
  std::vector<std::shared_ptr<const char[]>> buffers_;
};

}  // namespace waymarrow
