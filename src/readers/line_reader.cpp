#include "readers/line_reader.h"

#include <cstring>

namespace waymarrow {

namespace {

// Reads fill buffers of this size, so a request's lines cost about the
// file's size in memory. A line that has taken half a buffer already moves
// on to a buffer that holds the longest allowed line and its line feed.
constexpr std::size_t bufferBytes = 32 * 1024;
constexpr std::size_t longLineBufferBytes = LineReader::maxLineBytes + 1;

std::string_view withoutCarriageReturn(const char* start, std::size_t length) {
  if (length > 0 && start[length - 1] == '\r') --length;
  return {start, length};
}

}  // namespace

LineReader::LineReader(platform::ReadOnlyFile& file) : file_(file) {}

bool LineReader::nextSlow(std::string_view& line) {
  while (!stopped_) {
    const std::size_t pending = end_ - begin_;
    if (scanned_ < pending) {
      const char* start = buffer_ + begin_;
      const void* found = std::memchr(start + scanned_, '\n', pending - scanned_);
      if (found != nullptr) {
        const auto length = static_cast<std::size_t>(static_cast<const char*>(found) - start);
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
      line = withoutCarriageReturn(buffer_ + begin_, pending);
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
  if (end_ == capacity_) {
    // A fresh buffer, with the unfinished line at its front. Lines of at
    // most maxLineBytes always fit, so the buffer can take at least one
    // more byte.
    const std::size_t pending = end_ - begin_;
    const std::size_t capacity = pending < bufferBytes / 2 ? bufferBytes : longLineBufferBytes;
    std::shared_ptr<char[]> fresh(new char[capacity]);
    if (pending > 0) std::memcpy(fresh.get(), buffer_ + begin_, pending);
    // A buffer that no line came from is no longer needed.
    if (begin_ == 0 && !buffers_.empty()) buffers_.pop_back();
    buffers_.push_back(fresh);
    buffer_ = fresh.get();
    capacity_ = capacity;
    begin_ = 0;
    end_ = pending;
  }
  const std::ptrdiff_t count = file_.read(buffer_ + end_, capacity_ - end_);
  if (count <= 0) {
    // A read error ends the input where it struck, like the end of the file.
    eof_ = true;
    return false;
  }
  end_ += static_cast<std::size_t>(count);
  return true;
}

void LineReader::keepTextIn(TextStore& store) {
  for (std::shared_ptr<char[]>& buffer : buffers_) store.adopt(std::move(buffer));
  buffers_.clear();
  buffer_ = nullptr;
  capacity_ = begin_ = end_ = scanned_ = 0;
  stopped_ = true;
}

}  // namespace waymarrow
