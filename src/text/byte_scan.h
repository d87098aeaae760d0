#pragma once
// Finding one byte value in a short span of text: the lines the readers
// take apart are a few dozen bytes long, where the set-up of a call to
// memchr costs more than the scan itself. Sixteen bytes at a time with SSE2
// where the build has it; the last, partial block is read as the sixteen
// bytes that end the span, so no byte outside the text is ever read.
#include <cstddef>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace waymarrow {

// Calls `visit(position)` for each `c` in text[from, to), in ascending
// order, until `visit` returns false. Requires from <= to <= text.size().
template <typename Visit>
void scanBytes(std::string_view text, char c, std::size_t from, std::size_t to, Visit&& visit) {
  const char* data = text.data();
#if defined(__SSE2__)
  const __m128i wanted = _mm_set1_epi8(c);
  const auto matches = [&](std::size_t at) {
    return static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at)), wanted)));
  };
  const auto visitAll = [&](unsigned mask, std::size_t base) {
    for (; mask != 0; mask &= mask - 1)
      if (!visit(base + static_cast<std::size_t>(__builtin_ctz(mask)))) return false;
    return true;
  };
  std::size_t at = from;
  for (; to - at >= 16; at += 16)
    if (!visitAll(matches(at), at)) return;
  if (at == to) return;
  if (to >= 16) {
    // The sixteen bytes that end the span, less those already seen.
    const std::size_t base = to - 16;
    visitAll(matches(base) >> (at - base) << (at - base), base);
    return;
  }
  from = at;  // a span shorter than one block: byte by byte
#endif
  for (std::size_t i = from; i < to; ++i)
    if (data[i] == c && !visit(i)) return;
}

// Position of the first `c` in text[from, to), or npos. Requires
// to <= text.size().
inline std::size_t findByte(std::string_view text, char c, std::size_t from, std::size_t to) {
  std::size_t found = std::string_view::npos;
  if (from >= to) return found;
  scanBytes(text, c, from, to, [&](std::size_t at) {
    found = at;
    return false;
  });
  return found;
}

}  // namespace waymarrow
