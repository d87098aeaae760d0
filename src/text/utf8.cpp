/*
 * Decodes and repairs UTF-8 around one check, utf8SequenceLength, whose 0 means that the byte at
 * that position stands alone as invalid. firstRune and replaceInvalidUtf8 both count such a byte
 * as a single step, while utf8CodePoint checks nothing and relies on a length found beforehand.
 */
#include "text/utf8.h"

#include <utility>

namespace waymarrow {

std::size_t utf8SequenceLength(std::string_view text, std::size_t i) {
  const auto byteAt = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byteAt(i);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  // Bounds of the second byte; later bytes are always 80..BF.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // overlong below U+0800
    if (lead == 0xED) high = 0x9F;  // UTF-16 surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // overlong below U+10000
    if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
  } else {
    return 0;
  }
  // Must come before the later bytes are read: E2 82 at the end leaves 2 bytes where 3 are needed.
  if (text.size() - i < length) return 0;
  const unsigned char second = byteAt(i + 1);
  if (second < low || second > high) return 0;
  for (std::size_t k = 2; k < length; ++k) {
    const unsigned char next = byteAt(i + k);
    if (next < 0x80 || next > 0xBF) return 0;
  }
  return length;
}

char32_t utf8CodePoint(std::string_view text, std::size_t i, std::size_t length) {
  const auto byteAt = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(text[k])); };
  static constexpr char32_t leadMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  // The mask drops the lead byte's length bits, then each later byte adds six: E2 82 AC gives 0x2,
  // 0x82, 0x20AC.
  char32_t value = byteAt(i) & leadMask[length];
  for (std::size_t k = 1; k < length; ++k) value = (value << 6) | (byteAt(i + k) & 0x3F);
  return value;
}

Utf8Rune firstRune(std::string_view text) {
  const std::size_t length = utf8SequenceLength(text, 0);
  if (length == 0) return {0xFFFD, 1};
  return {utf8CodePoint(text, 0, length), length};
}

std::size_t replaceInvalidUtf8(std::string& text) {
  // The scan casts because a signed char above 0x7F is negative and would pass as ASCII.
  std::size_t i = 0;
  while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) ++i;
  if (i == text.size()) return 0;  // plain ASCII, the common case
  std::string out(text, 0, i);
  std::size_t replaced = 0;
  while (i < text.size()) {
    const std::size_t length = utf8SequenceLength(text, i);
    if (length == 0) {
      out += "\xEF\xBF\xBD";
      ++replaced;
      ++i;
    } else {
      out.append(text, i, length);
      i += length;
    }
  }
  // For valid text beyond ASCII, `out` is merely an equal copy and is dropped.
  if (replaced != 0) text = std::move(out);
  return replaced;
}

}  // namespace waymarrow
