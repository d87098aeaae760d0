#include "readers/line_reader.h"

#include <cstring>

namespace waymarrow {

namespace {

// The buffer starts small enough that the lines of a request in flight cost
// little memory (a save fits whole, a spoiler log takes a few reads) and
// doubles only when one line fills it, up to more than the longest allowed
// line plus its line feed, so that a line that fits always fits in it.
constexpr std::size_t initialBufferBytes = 32 * 1024;
constexpr std::size_t maxBufferBytes = 128 * 1024;
static_assert(maxBufferBytes > LineReader::maxLineBytes + 1);

std::string_view withoutCarriageReturn(const char* start, std::size_t length) {
  if (length > 0 && start[length - 1] == '\r') --length;
  return {start, length};
}

}  // namespace

LineReader::LineReader(platform::ReadOnlyFile& file)
    : file_(file), buffer_(new char[initialBufferBytes]), capacity_(initialBufferBytes) {}

bool LineReader::nextSlow(std::string_view& line) {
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
  if (end_ == capacity_ && capacity_ < maxBufferBytes) {
    // One line fills the whole buffer: make room for the rest of it.
    std::unique_ptr<char[]> larger(new char[2 * capacity_]);
    std::memcpy(larger.get(), buffer_.get(), end_);
    buffer_ = std::move(larger);
    capacity_ *= 2;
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
