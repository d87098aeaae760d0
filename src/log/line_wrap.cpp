#include "log/line_wrap.h"

#include <algorithm>

namespace waymarrow {

namespace {

// The bytes of the piece that starts at `at`, and the columns it takes: a
// colour sequence, or one code point (its continuation bytes with it).
struct Piece {
  std::size_t bytes = 1;
  std::size_t columns = 1;
};

Piece pieceAt(std::string_view line, std::size_t at) {
  if (line[at] == '\x1b' && at + 1 < line.size() && line[at + 1] == '[') {
    std::size_t end = at + 2;
    while (end < line.size() && (line[end] < '@' || line[end] > '~')) ++end;
    return {std::min(end + 1, line.size()) - at, 0};
  }
  std::size_t end = at + 1;
  while (end < line.size() && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80) ++end;
  return {end - at, 1};
}

std::size_t leadingBlanks(std::string_view line) {
  const std::size_t first = line.find_first_not_of(' ');
  return first == std::string_view::npos ? line.size() : first;
}

// Appends one line (without its line feed), broken to fit.
void appendWrapped(std::string& out, std::string_view line, std::size_t columns) {
  const std::size_t lead = leadingBlanks(line);
  const std::size_t indent = std::min(lead + continuationIndent, columns / 2);
  std::string_view rest = line;
  bool first = true;
  for (;;) {
    const std::size_t room = first ? columns : columns - indent;
    // The own blanks of the first line are no place to break at.
    const std::size_t breakable = first ? lead : 0;
    std::size_t at = 0;
    std::size_t used = 0;
    std::size_t lastBlank = std::string_view::npos;
    while (at < rest.size()) {
      const Piece piece = pieceAt(rest, at);
      if (used + piece.columns > room) break;
      if (rest[at] == ' ' && at >= breakable) lastBlank = at;
      used += piece.columns;
      at += piece.bytes;
    }
    if (at == rest.size()) {
      out += rest;
      return;
    }
    // At a blank that no longer fits, or the last blank that did, or else
    // within the word.
    std::size_t cut = at;
    if (rest[at] != ' ' && lastBlank != std::string_view::npos && lastBlank > breakable) cut = lastBlank;
    std::size_t end = cut;
    while (end > breakable && rest[end - 1] == ' ') --end;
    std::size_t next = cut;
    while (next < rest.size() && rest[next] == ' ') ++next;
    out += rest.substr(0, end);
    if (next == rest.size()) return;
    out += '\n';
    out.append(indent, ' ');
    rest.remove_prefix(next);
    first = false;
  }
}

}  // namespace

std::string wrapLines(std::string_view text, std::size_t columns) {
  if (columns == 0) return std::string(text);
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    appendWrapped(out, text.substr(0, end), columns);
    if (end == std::string_view::npos) break;
    out += '\n';
    text.remove_prefix(end + 1);
  }
  return out;
}

}  // namespace waymarrow
