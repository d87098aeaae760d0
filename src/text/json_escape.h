#pragma once
// JSON string escaping, written once for the service's two JSON texts: the
// report and the log. Both escape ", \ and the C0 controls, and write each
// byte that does not begin well-formed UTF-8 as \ufffd (the next byte starts
// afresh); they differ only as JsonEscaping says. Text that needs no escape,
// which is most of it, is copied many bytes at a time: the routes measured
// against the byte loop, alternating and pinned (scripts/ab_bench.sh), are
// what keep the block loop and the short-copy path (README, "What keeps a
// speed trick").
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace waymarrow {

enum class JsonEscaping {
  // The report, which a web front end reads: HTML-safe as well (<, > and &
  // as \u003c, \u003e, \u0026), U+2028 and U+2029 escaped (they end a line
  // in JavaScript), \b and \f in their short forms.
  Report,
  // The log: only what JSON asks for; controls other than \n, \r and \t as
  // \u00xx.
  Log,
};

// The most one input byte can grow to: "\u00XX" or "\ufffd".
inline constexpr std::size_t maxEscapedJsonBytes = 6;

// Appends `text` as a quoted JSON string.
void appendEscapedJson(std::string& out, std::string_view text, JsonEscaping rules);

namespace json_escape_detail {

// The escaping loop, for text that the short path below does not take.
template <JsonEscaping Rules>
std::size_t escape(char* dst, std::string_view text);

#if defined(__SSE2__)
// One bit per byte of the sixteen in `v` that is not copied unchanged:
// below 0x20 or above 0x7F (both below 0x20 as signed bytes), " or \, and
// for the report & < >.
template <JsonEscaping Rules>
inline int specialBytes(__m128i v) {
  const __m128i controlOrHigh = _mm_cmplt_epi8(v, _mm_set1_epi8(0x20));
  const __m128i backslash = _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'));
  if constexpr (Rules == JsonEscaping::Report) {
    const __m128i quoteOrAmp = _mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(0x04)), _mm_set1_epi8('&'));
    const __m128i angle = _mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(0x02)), _mm_set1_epi8('>'));
    return _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(controlOrHigh, quoteOrAmp), _mm_or_si128(angle, backslash)));
  } else {
    const __m128i quote = _mm_cmpeq_epi8(v, _mm_set1_epi8('"'));
    return _mm_movemask_epi8(_mm_or_si128(controlOrHigh, _mm_or_si128(quote, backslash)));
  }
}

template <JsonEscaping Rules>
inline int specialBytes(const char* p) {
  return specialBytes<Rules>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}
#endif

// Most strings are short names that need no escape. When `text` is 4 to 32
// bytes of that kind, copies it to `dst` and says so: its first and last
// halves, overlapping, are tested and copied as whole blocks. Inline, so
// that the common case costs no call where strings are written.
template <JsonEscaping Rules>
[[gnu::always_inline]] inline bool copyPlainShort(char* dst, std::string_view text) {
#if defined(__SSE2__)
  const std::size_t n = text.size();
  const char* p = text.data();
  if (n < 4 || n > 32) return false;
  if (n >= 16) {
    const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i tail = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n - 16));
    if ((specialBytes<Rules>(head) | specialBytes<Rules>(tail)) != 0) return false;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), head);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + n - 16), tail);
    return true;
  }
  if (n >= 8) {
    const __m128i head = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    const __m128i tail = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + n - 8));
    if (specialBytes<Rules>(_mm_unpacklo_epi64(head, tail)) != 0) return false;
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
  if ((specialBytes<Rules>(_mm_unpacklo_epi32(_mm_cvtsi32_si128(head), _mm_cvtsi32_si128(tail))) & 0xFF) != 0)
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

}  // namespace json_escape_detail

// Writes `text` escaped, without quotes, at `dst`, which has room for
// maxEscapedJsonBytes per byte of `text`; returns the bytes written.
template <JsonEscaping Rules>
[[gnu::always_inline]] inline std::size_t writeEscapedJson(char* dst, std::string_view text) {
  if (json_escape_detail::copyPlainShort<Rules>(dst, text)) return text.size();
  return json_escape_detail::escape<Rules>(dst, text);
}

}  // namespace waymarrow
