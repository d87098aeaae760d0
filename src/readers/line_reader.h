#pragma once
// Splits a file into lines: large block reads, lines handed out as views
// into the buffers read. One carriage return before the line feed (or at the
// end of the file) is dropped; a last line without a line feed counts. A
// line longer than maxLineBytes before its line feed, or a read error, ends
// the reading quietly.
//
// A full buffer is never reused or moved: the line it ends with moves on to
// a fresh buffer and the full one is kept, so every line handed out stays
// valid while the reader lives, or for as long as a TextStore that took the
// buffers over (keepTextIn) lives.
#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "text/text_store.h"

namespace waymarrow {

class LineReader {
 public:
  static constexpr std::size_t maxLineBytes = 65535;

  explicit LineReader(platform::ReadOnlyFile& file);

  // The next line; false when reading ends.
  bool next(std::string_view& line) {
    // The usual case, inline as it runs once a line: a whole line is in
    // the buffer already.
    if (!stopped_ && scanned_ == 0 && begin_ < end_) {
      const char* start = buffer_ + begin_;
      const void* found = std::memchr(start, '\n', end_ - begin_);
      if (found != nullptr) {
        std::size_t length = static_cast<std::size_t>(static_cast<const char*>(found) - start);
        if (length <= maxLineBytes) {
          begin_ += length + 1;
          if (length > 0 && start[length - 1] == '\r') --length;
          line = {start, length};
          return true;
        }
      }
    }
    return nextSlow(line);
  }

  // Hands every buffer read so far to `store`, so the lines outlive the
  // reader. Call once, after the last line.
  void keepTextIn(TextStore& store);

 private:
  bool nextSlow(std::string_view& line);
  bool fill();

  platform::ReadOnlyFile& file_;
  std::vector<std::shared_ptr<char[]>> buffers_;  // the last one is read into
  char* buffer_ = nullptr;
  std::size_t capacity_ = 0;
  std::size_t begin_ = 0;    // start of the unread bytes
  std::size_t scanned_ = 0;  // bytes from begin_ on already known to hold no line feed
  std::size_t end_ = 0;      // end of the bytes read so far
  bool eof_ = false;
  bool stopped_ = false;
};

}  // namespace waymarrow
