#include "text/json_escape.h"

#include <array>

#include "text/utf8.h"

namespace waymarrow {

namespace json_escape_detail {

namespace {

// What the escaper does with a byte when it meets it at the start of a
// character.
enum ByteClass : std::uint8_t {
  kCopy,     // copied as it is
  kEscape,   // ASCII byte written as an escape
  kLead,     // may begin a multi-byte UTF-8 sequence: validated in place
  kInvalid,  // can never begin a valid sequence (continuation, C0, C1, F5..FF)
};

template <JsonEscaping Rules>
constexpr std::array<ByteClass, 256> makeByteClasses() {
  std::array<ByteClass, 256> classes{};
  for (int b = 0; b < 256; ++b) {
    const bool htmlSensitive = b == '<' || b == '>' || b == '&';
    if (b < 0x20 || b == '"' || b == '\\' || (Rules == JsonEscaping::Report && htmlSensitive)) {
      classes[b] = kEscape;
    } else if (b < 0x80) {
      classes[b] = kCopy;
    } else if (b >= 0xC2 && b <= 0xF4) {
      classes[b] = kLead;
    } else {
      classes[b] = kInvalid;
    }
  }
  return classes;
}

template <JsonEscaping Rules>
constexpr std::array<ByteClass, 256> kByteClasses = makeByteClasses<Rules>();

constexpr char kHexDigits[] = "0123456789abcdef";

}  // namespace

template <JsonEscaping Rules>
std::size_t escape(char* dst, std::string_view text) {
  constexpr const std::array<ByteClass, 256>& classes = kByteClasses<Rules>;
  const std::size_t size = text.size();
  std::size_t w = 0;
  std::size_t i = 0;
  while (i < size) {
    // Most text needs no escape at all: many bytes at a time while it
    // lasts, then byte by byte up to the byte that needs care.
#if defined(__SSE2__)
    while (size - i >= 16) {
      const int special = specialBytes<Rules>(text.data() + i);
      // Sixteen bytes go out either way; those from the first special one
      // on are written over below.
      std::memcpy(dst + w, text.data() + i, 16);
      if (special != 0) {
        const auto plain = static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(special)));
        i += plain;
        w += plain;
        break;
      }
      i += 16;
      w += 16;
    }
    if (size - i < 16 && size >= 16 && i < size && specialBytes<Rules>(text.data() + size - 16) == 0) {
      // Fewer than sixteen bytes left, and the last sixteen all copy
      // unchanged: those before the rest were written just so, so one
      // overlapping copy finishes the string.
      std::memcpy(dst + w - (16 - (size - i)), text.data() + size - 16, 16);
      w += size - i;
      break;
    }
#endif
    while (i < size && classes[static_cast<unsigned char>(text[i])] == kCopy) dst[w++] = text[i++];
    if (i == size) break;

    const auto b = static_cast<unsigned char>(text[i]);
    const ByteClass byteClass = classes[b];
    if (byteClass == kEscape) {
      dst[w++] = '\\';
      switch (b) {
        case '"': dst[w++] = '"'; break;
        case '\\': dst[w++] = '\\'; break;
        case '\n': dst[w++] = 'n'; break;
        case '\r': dst[w++] = 'r'; break;
        case '\t': dst[w++] = 't'; break;
        case '\b':
        case '\f':
          if constexpr (Rules == JsonEscaping::Report) {
            dst[w++] = b == '\b' ? 'b' : 'f';
            break;
          }
          [[fallthrough]];
        default:
          // Other control bytes, and the report's HTML-sensitive <, > and &.
          std::memcpy(dst + w, "u00", 3);
          dst[w + 3] = kHexDigits[b >> 4];
          dst[w + 4] = kHexDigits[b & 0xF];
          w += 5;
          break;
      }
      ++i;
      continue;
    }
    const std::size_t length = byteClass == kLead ? utf8SequenceLength(text, i) : 0;
    if (length == 0) {
      // Not the start of a valid sequence: replace this one byte only, and
      // look at the next one afresh.
      std::memcpy(dst + w, "\\ufffd", 6);
      w += 6;
      i += 1;
    } else if (Rules == JsonEscaping::Report && length == 3 && b == 0xE2 &&
               static_cast<unsigned char>(text[i + 1]) == 0x80 &&
               (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xA8) {
      // U+2028 and U+2029 (E2 80 A8/A9) end a line inside a JavaScript
      // string literal, so they are escaped like control characters.
      std::memcpy(dst + w, static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029", 6);
      w += 6;
      i += 3;
    } else {
      std::memcpy(dst + w, text.data() + i, length);
      w += length;
      i += length;
    }
  }
  return w;
}

template std::size_t escape<JsonEscaping::Report>(char*, std::string_view);
template std::size_t escape<JsonEscaping::Log>(char*, std::string_view);

}  // namespace json_escape_detail

void appendEscapedJson(std::string& out, std::string_view text, JsonEscaping rules) {
  const std::size_t start = out.size();
  out.resize(start + text.size() * maxEscapedJsonBytes + 2);
  char* dst = out.data() + start;
  std::size_t w = 0;
  dst[w++] = '"';
  w += rules == JsonEscaping::Report ? writeEscapedJson<JsonEscaping::Report>(dst + w, text)
                                     : writeEscapedJson<JsonEscaping::Log>(dst + w, text);
  dst[w++] = '"';
  out.resize(start + w);
}

}  // namespace waymarrow
