#include "readers/line_reader.h"

#include <cstring>

namespace waymarrow {

namespace {

// Large enough that one read usually takes a whole save, and always more than
// the longest allowed line plus its line feed, so a line that fits always fits
// in the buffer.
constexpr std::size_t bufferBytes = 256 * 1024;
static_assert(bufferBytes > LineReader::maxLineBytes + 1);

std::string_view withoutCarriageReturn(const char* start, std::size_t length) {
  if (length > 0 && start[length - 1] == '\r') --length;
  return {start, length};
}

}  // namespace

LineReader::LineReader(platform::ReadOnlyFile& file)
    : file_(file), buffer_(new char[bufferBytes]), capacity_(bufferBytes) {}

bool LineReader::next(std::string_view& line) {
  while (!stopped_) {
    const std::size_t pending = end_ - begin_;
    if (scanned_ < pending) {
      const char* from = buffer_.get() + begin_ + scanned_;
      const void* found = std::memchr(from, '\n', pending - scanned_);
      if (found != nullptr) {
        const char* start = buffer_.get() + begin_;
        const std::size_t length = static_cast<std::size_t>(static_cast<const char*>(found) - start);
        if (length > maxLineBytes) break;
        line = withoutCarriageReturn(start, length);
        begin_ += length + 1;
        scanned_ = 0;
        return true;
      }
      scanned_ = pending;
    }
    // No line feed among the pending bytes: the line is too long already, or
    // it is the last one, or more must be read.
    if (pending > maxLineBytes) break;
    if (eof_) {
      if (pending == 0) break;
      line = withoutCarriageReturn(buffer_.get() + begin_, pending);
      begin_ = end_;
      scanned_ = 0;
      return true;
    }
    fill();
  }
  stopped_ = true;
  return false;
}

bool LineReader::fill() {
  if (begin_ > 0) {
    // Keep the incomplete tail: it moves to the front and the read appends.
    std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  const std::ptrdiff_t count = file_.read(buffer_.get() + end_, capacity_ - end_);
  if (count <= 0) {
    // A read error ends the input where it struck, like the end of the file.
    eof_ = true;
    return false;
  }
  end_ += static_cast<std::size_t>(count);
  return true;
}

}  // namespace waymarrow
