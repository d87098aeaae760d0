#pragma once
// Splits a file's bytes, held whole in memory, into lines handed out as
// views into those bytes. One carriage return before the line feed (or at
// the end of the bytes) is dropped; a last line without a line feed counts.
// A line longer than maxLineBytes before its line feed ends the reading:
// the reader then says at which line it stopped, for a warning.
#include <cstddef>
#include <cstring>
#include <string_view>

namespace waymarrow {

class LineReader {
 public:
  static constexpr std::size_t maxLineBytes = 65535;

  // The bytes must outlive every line handed out.
  explicit LineReader(std::string_view text)
      : start_(text.data()), next_(text.data()), end_(text.data() + text.size()) {}

  // The next line; false when reading ends.
  bool next(std::string_view& line) {
    const auto left = static_cast<std::size_t>(end_ - next_);
    if (left == 0) return false;
    // A line feed further on than the limit ends the reading anyway, so the
    // search never runs past it, however long the rest of the bytes.
    const char* found =
        static_cast<const char*>(std::memchr(next_, '\n', left <= maxLineBytes ? left : maxLineBytes + 1));
    std::size_t length;
    const char* after;
    if (found != nullptr) {
      length = static_cast<std::size_t>(found - next_);
      after = found + 1;
    } else if (left <= maxLineBytes) {
      length = left;
      after = end_;
    } else {
      stop();
      return false;
    }
    if (length > 0 && next_[length - 1] == '\r') --length;
    line = {next_, length};
    next_ = after;
    return true;
  }

  // The number (from 1) of the over-long line that ended the reading; 0
  // while none has.
  std::size_t stoppedAtLine() const { return stoppedAtLine_; }

 private:
  void stop();

  const char* start_;
  const char* next_;
  const char* end_;
  std::size_t stoppedAtLine_ = 0;
};

// Logs a warning naming `file` and the line where reading stopped, when an
// over-long line ended it.
void warnIfStopped(const LineReader& reader, std::string_view file);

}  // namespace waymarrow
