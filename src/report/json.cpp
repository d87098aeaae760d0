#include "report/json.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "text/utf8.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace waymarrow {

namespace {

// What the string writer does with a byte when it meets it at the start of a
// character.
enum ByteClass : std::uint8_t {
  kCopy,     // copied as it is
  kEscape,   // ASCII byte written as an escape
  kLead,     // may begin a multi-byte UTF-8 sequence: validated in place
  kInvalid,  // can never begin a valid sequence (continuation, C0, C1, F5..FF)
};

constexpr std::array<ByteClass, 256> makeByteClasses() {
  std::array<ByteClass, 256> classes{};
  for (int b = 0; b < 256; ++b) {
    if (b < 0x20 || b == '"' || b == '\\' || b == '<' || b == '>' || b == '&') {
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

constexpr std::array<ByteClass, 256> kByteClasses = makeByteClasses();

constexpr char kHexDigits[] = "0123456789abcdef";

// The most one input byte can grow to: "\u00XX" or "\ufffd".
constexpr std::size_t kMaxEscapedBytes = 6;

#if defined(__SSE2__)
// One bit per byte of the sixteen in `v` that is not copied unchanged:
// below 0x20 or above 0x7F (both below 0x20 as signed bytes), or " & < > \.
int specialBytes(__m128i v) {
  const __m128i controlOrHigh = _mm_cmplt_epi8(v, _mm_set1_epi8(0x20));
  const __m128i quoteOrAmp = _mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(0x04)), _mm_set1_epi8('&'));
  const __m128i angle = _mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(0x02)), _mm_set1_epi8('>'));
  const __m128i backslash = _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'));
  return _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(controlOrHigh, quoteOrAmp), _mm_or_si128(angle, backslash)));
}

int specialBytes(const char* p) { return specialBytes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))); }

#endif

// Most names are short and need no escape. When `text` is 4 to 32 bytes of
// that kind, copies it to `dst` and says so: its first and last halves,
// overlapping, are tested and copied as whole blocks.
bool copyPlainShort(char* dst, std::string_view text) {
#if defined(__SSE2__)
  const std::size_t n = text.size();
  const char* p = text.data();
  if (n < 4 || n > 32) return false;
  if (n >= 16) {
    const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i tail = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n - 16));
    if ((specialBytes(head) | specialBytes(tail)) != 0) return false;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), head);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + n - 16), tail);
    return true;
  }
  if (n >= 8) {
    const __m128i head = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    const __m128i tail = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + n - 8));
    if (specialBytes(_mm_unpacklo_epi64(head, tail)) != 0) return false;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), head);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + n - 8), tail);
    return true;
  }
  std::int32_t head;
  std::int32_t tail;
  std::memcpy(&head, p, 4);
  std::memcpy(&tail, p + n - 4, 4);
  // Only the eight bytes loaded count: the zero bytes above them would
  // count as special.
  if ((specialBytes(_mm_unpacklo_epi32(_mm_cvtsi32_si128(head), _mm_cvtsi32_si128(tail))) & 0xFF) != 0)
    return false;
  std::memcpy(dst, &head, 4);
  std::memcpy(dst + n - 4, &tail, 4);
  return true;
#else
  (void)dst;
  (void)text;
  return false;
#endif
}

// Writes `text` escaped at `dst` (which has room for kMaxEscapedBytes per
// byte) and returns the bytes written.
std::size_t escape(char* dst, std::string_view text) {
  const std::size_t size = text.size();
  std::size_t w = 0;
  std::size_t i = 0;
  while (i < size) {
    // Most text needs no escape at all: many bytes at a time while it
    // lasts, then byte by byte up to the byte that needs care.
#if defined(__SSE2__)
    while (size - i >= 16) {
      const int special = specialBytes(text.data() + i);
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
    if (size - i < 16 && size >= 16 && i < size && specialBytes(text.data() + size - 16) == 0) {
      // Fewer than sixteen bytes left, and the last sixteen all copy
      // unchanged: those before the rest were written just so, so one
      // overlapping copy finishes the string.
      std::memcpy(dst + w - (16 - (size - i)), text.data() + size - 16, 16);
      w += size - i;
      break;
    }
#endif
    while (i < size && kByteClasses[static_cast<unsigned char>(text[i])] == kCopy) dst[w++] = text[i++];
    if (i == size) break;

    const auto b = static_cast<unsigned char>(text[i]);
    const ByteClass byteClass = kByteClasses[b];
    if (byteClass == kEscape) {
      dst[w++] = '\\';
      switch (b) {
        case '"': dst[w++] = '"'; break;
        case '\\': dst[w++] = '\\'; break;
        case '\b': dst[w++] = 'b'; break;
        case '\f': dst[w++] = 'f'; break;
        case '\n': dst[w++] = 'n'; break;
        case '\r': dst[w++] = 'r'; break;
        case '\t': dst[w++] = 't'; break;
        default:
          // Other control bytes and the HTML-sensitive <, > and &.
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
    } else if (length == 3 && b == 0xE2 && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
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

// Writes into the tail of a std::string through a raw pointer. The string is
// grown (doubling) only when a piece would not fit, so each piece is one
// bounds test and a copy instead of an append's bookkeeping; finish() cuts
// the string back to what was written.
class Writer {
 public:
  Writer(std::string& out, std::size_t expected) : out_(out), pos_(out.size()) {
    out_.resize(pos_ + expected);
  }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  void finish() { out_.resize(pos_); }

  // A fixed piece of text: punctuation and the report's keys. Its length is
  // known where it is written.
  template <std::size_t N>
  [[gnu::always_inline]] void literal(const char (&text)[N]) {
    std::memcpy(room(N - 1), text, N - 1);
    pos_ += N - 1;
  }

  void integer(std::int64_t value) {
    char* at = room(20);
    pos_ += static_cast<std::size_t>(std::to_chars(at, at + 20, value).ptr - at);
  }

  void boolean(bool value) {
    char* dst = room(5);
    if (value) {
      std::memcpy(dst, "true", 4);
      pos_ += 4;
    } else {
      std::memcpy(dst, "false", 5);
      pos_ += 5;
    }
  }

  void string(std::string_view text) { quoted(text, ""); }

  // A member's key and its colon in one piece.
  void key(std::string_view text) { quoted(text, ":"); }

 private:
  // `text` quoted and escaped, with `after` straight behind it.
  template <std::size_t N>
  void quoted(std::string_view text, const char (&after)[N]) {
    char* dst = room(text.size() * kMaxEscapedBytes + 2 + N - 1);
    std::size_t w = 0;
    dst[w++] = '"';
    w += copyPlainShort(dst + w, text) ? text.size() : escape(dst + w, text);
    dst[w++] = '"';
    std::memcpy(dst + w, after, N - 1);
    pos_ += w + N - 1;
  }

  // Room for `n` more bytes; the pointer is good until the next call.
  char* room(std::size_t n) {
    if (out_.size() - pos_ < n) [[unlikely]] grow(n);
    return out_.data() + pos_;
  }
  [[gnu::noinline]] void grow(std::size_t n) { out_.resize(std::max(2 * out_.size(), pos_ + n)); }

  std::string& out_;
  std::size_t pos_;
};

void writeTally(Writer& out, const Tally& tally) {
  out.literal("{\"Total\":");
  out.integer(tally.Total);
  out.literal(",\"Undiscovered\":");
  out.integer(tally.Undiscovered);
  out.literal("}");
}

void writeTotals(Writer& out, const Totals& totals) {
  out.literal("{\"Entrances\":");
  writeTally(out, totals.Entrances);
  out.literal(",\"Checks\":");
  writeTally(out, totals.Checks);
  out.literal("}");
}

void writeDebug(Writer& out, const Debug& debug) {
  out.literal("{\"Name\":");
  out.string(debug.Name);
  out.literal(",\"Seed\":");
  out.string(debug.Seed);
  out.literal(",\"SpoilerSeed\":");
  out.string(debug.SpoilerSeed);
  out.literal(",\"Archipelago\":");
  out.boolean(debug.Archipelago);
  out.literal(",\"Randomized\":");
  out.boolean(debug.Randomized);
  out.literal(",\"HexQuest\":");
  out.boolean(debug.HexQuest);
  out.literal(",\"EntranceRando\":");
  out.boolean(debug.EntranceRando);
  out.literal(",\"FixedShops\":");
  out.boolean(debug.FixedShops);
  out.literal("}");
}

// A map iterates in ascending byte order of its keys, which is the order the
// front end gets.
template <typename Map, typename WriteValue>
void writeMap(Writer& out, const Map& map, WriteValue writeValue) {
  out.literal("{");
  bool first = true;
  for (const auto& [key, value] : map) {
    if (!first) out.literal(",");
    first = false;
    out.key(key);
    writeValue(out, value);
  }
  out.literal("}");
}

void writeScene(Writer& out, const Scene& scene) {
  out.literal("{\"Totals\":");
  writeTotals(out, scene.Totals);
  out.literal(",\"Checks\":");
  writeMap(out, scene.Checks, [](Writer& o, bool found) { o.boolean(found); });
  out.literal(",\"Entrances\":");
  writeMap(out, scene.Entrances, [](Writer& o, std::string_view door) { o.string(door); });
  out.literal("}");
}

void writeReport(Writer& out, const Save& report) {
  out.literal("{\"Debug\":");
  writeDebug(out, report.Debug);
  out.literal(",\"Totals\":");
  writeTotals(out, report.Totals);
  out.literal(",\"Scene\":");
  out.string(report.Scene);
  out.literal(",\"Scenes\":");
  writeMap(out, report.Scenes, [](Writer& o, const Scene& scene) { writeScene(o, scene); });
  out.literal("}");
}

// About the length of the report's text, so that the buffer is seldom grown:
// every string's bytes plus the fixed text around them.
std::size_t expectedSize(const Save& report) {
  std::size_t size = 512 + report.Debug.Name.size() + report.Debug.Seed.size() +
                     report.Debug.SpoilerSeed.size() + report.Scene.size();
  for (const auto& [name, scene] : report.Scenes) {
    size += 160 + name.size();
    for (const auto& [check, found] : scene.Checks) size += check.size() + 9;
    for (const auto& [door, destination] : scene.Entrances) size += door.size() + destination.size() + 6;
  }
  return size;
}

}  // namespace

void appendJsonString(std::string& out, std::string_view text) {
  Writer writer(out, text.size() + 2);
  writer.string(text);
  writer.finish();
}

void appendReportJson(std::string& out, const Save& report) {
  Writer writer(out, expectedSize(report));
  writeReport(writer, report);
  writer.finish();
}

}  // namespace waymarrow
