#pragma once
// UTF-8 validation and repair shared by the two JSON writers and the settings
// decoder: each byte that does not begin a well-formed sequence is treated on
// its own, and the next byte is a fresh start.
#include <cstddef>
#include <string>
#include <string_view>

namespace waymarrow {

// Length of the well-formed UTF-8 sequence that starts at text[i] (1 for an
// ASCII byte), or 0 when none starts there: stray continuation bytes, C0, C1,
// F5..FF, overlong forms, surrogates, code points above U+10FFFF and
// sequences cut short.
std::size_t utf8SequenceLength(std::string_view text, std::size_t i);

// The code point of a well-formed sequence of `length` bytes at text[i].
char32_t utf8CodePoint(std::string_view text, std::size_t i, std::size_t length);

// A character and the bytes it takes.
struct Utf8Rune {
  char32_t value;
  std::size_t size;
};

// The character at the start of `text` (not empty); a byte that begins no
// well-formed sequence reads as U+FFFD of size 1.
Utf8Rune firstRune(std::string_view text);

// Replaces each byte that begins no well-formed sequence with U+FFFD (as
// UTF-8, three bytes). Returns how many bytes were replaced: 0 when `text`
// was UTF-8 already, and then it is left as it was.
std::size_t replaceInvalidUtf8(std::string& text);

}  // namespace waymarrow
