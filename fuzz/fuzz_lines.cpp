// The line reader over a file holding the input, read whole as the readers
// read it. Its lines must be exactly what splitting the bytes by the
// text-line rules gives: split at each line feed, one carriage return before
// it (or at the end of the file) dropped, a last line without a line feed
// kept, and reading stopped at the first line of more than 65,535 bytes
// before its line feed, whose number the reader then gives.
//
// Input: a mode byte, then the file's bytes. With bit 0 of the mode byte set
// the bytes are a chunk list instead, so that small inputs can make lines of
// any length up to and past the limit:
//   k < 0x80:  k literal bytes follow;
//   k >= 0x80: a 16-bit little-endian count and a byte: that byte, count times.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "byte_source.h"
#include "property.h"
#include "readers/input_files.h"
#include "readers/line_reader.h"
#include "support/temp_dir.h"

using namespace waymarrow;

namespace {

constexpr std::size_t maxFileBytes = 1 << 20;

std::string expand(fuzz::ByteSource& in) {
  std::string out;
  while (!in.empty() && out.size() < maxFileBytes) {
    std::uint8_t kind = in.byte();
    if (kind < 0x80) {
      for (std::uint8_t i = 0; i < kind && !in.empty(); ++i) out += static_cast<char>(in.byte());
    } else {
      std::size_t count = in.byte();
      count |= std::size_t{in.byte()} << 8;
      out.append(count, static_cast<char>(in.byte()));
    }
  }
  return out;
}

// The lines as the text-line rules define them, written out plainly, and
// the number of the over-long line that ends them (0 when none does).
std::vector<std::string_view> expectedLines(std::string_view content, std::size_t& stoppedAt) {
  std::vector<std::string_view> lines;
  stoppedAt = 0;
  std::size_t pos = 0;
  while (pos < content.size()) {
    std::size_t lf = content.find('\n', pos);
    std::size_t end = lf == std::string_view::npos ? content.size() : lf;
    if (end - pos > LineReader::maxLineBytes) {
      stoppedAt = lines.size() + 1;
      break;
    }
    std::string_view line = content.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (lf == std::string_view::npos) break;
    pos = lf + 1;
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const test_support::TempDir scratch("fuzz-lines");
  static const std::string path = scratch.file("input.txt");

  fuzz::ByteSource in(data, size);
  bool chunked = in.flag();
  std::string content = chunked ? expand(in) : in.rest();
  scratch.write("input.txt", content);

  std::size_t stoppedAt = 0;
  std::vector<std::string_view> expected = expectedLines(content, stoppedAt);
  std::vector<std::string_view> read;
  const platform::FileContent bytes = readSpoilerLog(path);
  fuzz::check(bytes.view() == content, "the file is read whole");
  {
    LineReader reader(bytes.view());
    std::string_view line;
    while (reader.next(line)) {
      fuzz::check(line.size() <= LineReader::maxLineBytes, "no line is over the limit");
      fuzz::check(line.find('\n') == std::string_view::npos, "no line holds a line feed");
      fuzz::check(read.size() < expected.size(), "no more lines than the rules give");
      fuzz::check(line == expected[read.size()], "each line is the bytes the rules give");
      read.push_back(line);
    }
    fuzz::check(read.size() == expected.size(), "every line the rules give is read");
    fuzz::check(!reader.next(line), "reading stays ended");
    fuzz::check(reader.stoppedAtLine() == stoppedAt, "the over-long line's number is given");
  }
  // The lines are views into the bytes read: still the same after the
  // reader is gone.
  for (std::size_t i = 0; i < read.size(); ++i) fuzz::check(read[i] == expected[i], "lines outlive the reader");
  return 0;
}
