#pragma once
// Splits a file into lines in place: large block reads, lines handed out as
// views into the buffer. One carriage return before the line feed (or at the
// end of the file) is dropped; a last line without a line feed counts. A line
// longer than maxLineBytes before its line feed, or a read error, ends the
// reading quietly.
#include <cstddef>
#include <memory>
#include <string_view>

#include "platform/platform.h"
#include "text/byte_scan.h"

namespace waymarrow {

class LineReader {
 public:
  static constexpr std::size_t maxLineBytes = 65535;

  explicit LineReader(platform::ReadOnlyFile& file);

  // The next line, valid until the following call; false when reading ends.
  bool next(std::string_view& line) {
    // The usual case, inline as it runs once a line: a whole line is in
    // the buffer already.
    if (!stopped_ && scanned_ == 0 && begin_ < end_) {
      const char* start = buffer_.get() + begin_;
      const std::size_t found = findByte({buffer_.get(), end_}, '\n', begin_, end_);
      if (found != std::string_view::npos) {
        std::size_t length = found - begin_;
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

 private:
  bool nextSlow(std::string_view& line);
  bool fill();

  platform::ReadOnlyFile& file_;
  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_;
  std::size_t begin_ = 0;    // start of the unread bytes
  std::size_t scanned_ = 0;  // bytes from begin_ on already known to hold no line feed
  std::size_t end_ = 0;      // end of the bytes read so far
  bool eof_ = false;
  bool stopped_ = false;
};

}  // namespace waymarrow
