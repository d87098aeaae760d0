#include "report/indent.h"

#include <cstddef>
#include <cstring>

namespace waymarrow {

namespace {

// Far deeper than any report (five levels), yet small enough that garbage
// such as a long run of '[' cannot make the output grow without bound: the
// indentation written per input byte is at most 2 * kMaxDepth + 1.
constexpr std::size_t kMaxDepth = 256;

void newline(std::string& out, std::size_t depth) {
  // A line feed and the deepest indentation's blanks: a new line is one append.
  static const std::string text = "\n" + std::string(2 * kMaxDepth, ' ');
  out.append(text.data(), 1 + 2 * depth);
}

bool isClosing(char c) { return c == '}' || c == ']'; }

bool isLayoutSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Whether `c` ends a number, true, false or null: it is a token of its own.
bool endsBareToken(char c) {
  return c == ',' || c == ':' || c == '{' || c == '}' || c == '[' || c == ']' || c == '"' || isLayoutSpace(c);
}

// Copies the string token starting at the quote text[i], escapes and all, and
// returns the index just past its closing quote (or the end of an
// unterminated string).
std::size_t copyString(std::string& out, std::string_view text, std::size_t i) {
  // Most strings hold no escape: then the first quote after the opening one
  // closes the string, and it is copied in one piece.
  const std::size_t quote = text.find('"', i + 1);
  if (quote != std::string_view::npos &&
      std::memchr(text.data() + i + 1, '\\', quote - i - 1) == nullptr) {
    out.append(text.data() + i, quote + 1 - i);
    return quote + 1;
  }
  std::size_t end = i + 1;
  while (end < text.size()) {
    const char c = text[end];
    if (c == '\\') {
      end += 2;  // the escaped byte can never close the string
    } else {
      ++end;
      if (c == '"') break;
    }
  }
  if (end > text.size()) end = text.size();  // a trailing lone backslash
  out.append(text.data() + i, end - i);
  return end;
}

}  // namespace

void appendIndented(std::string& out, std::string_view compactJson) {
  const std::string_view text = compactJson;
  const std::size_t size = text.size();
  std::size_t i = 0;

  // Only a container is laid out; a top-level string is copied whole, and
  // whatever follows the top-level value is copied as it stands.
  if (size == 0) return;
  if (text[0] == '"') {
    i = copyString(out, text, 0);
    out.append(text.data() + i, size - i);
    return;
  }
  if (text[0] != '{' && text[0] != '[') {
    out.append(text);
    return;
  }

  std::size_t depth = 0;
  bool afterOpener = false;  // the previous token opened a container
  while (i < size) {
    const char c = text[i];
    if (isLayoutSpace(c)) {
      ++i;  // the old layout gives way to the new one
      continue;
    }
    if (afterOpener) {
      afterOpener = false;
      if (isClosing(c)) {
        // An empty container stays "{}" or "[]" on its line.
        out.push_back(c);
        ++i;
        if (--depth == 0) break;
        continue;
      }
      newline(out, depth);
    }
    switch (c) {
      case '{':
      case '[':
        if (depth == kMaxDepth) return;  // malformed beyond repair: stop here
        out.push_back(c);
        ++depth;
        afterOpener = true;
        ++i;
        break;
      case '}':
      case ']':
        newline(out, depth - 1);
        out.push_back(c);
        ++i;
        --depth;
        break;
      case ',':
        out.push_back(',');
        newline(out, depth);
        ++i;
        break;
      case ':':
        out.append(": ");
        ++i;
        break;
      case '"':
        i = copyString(out, text, i);
        break;
      default: {
        // Numbers, true, false, null: the run up to the next token, whole.
        std::size_t end = i + 1;
        while (end < size && !endsBareToken(text[end])) ++end;
        out.append(text.data() + i, end - i);
        i = end;
        break;
      }
    }
    if (depth == 0) break;
  }
  // The top-level value has closed (or the input ran out): the rest, such
  // as the body's closing line feed, stays as it is.
  out.append(text.data() + i, size - i);
}

}  // namespace waymarrow
