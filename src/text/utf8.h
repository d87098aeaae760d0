#pragma once
// UTF-8 validation shared by the two JSON writers and the settings decoder:
// each byte that does not begin a well-formed sequence is treated on its own,
// and the next byte is a fresh start.
#include <cstddef>
#include <string_view>

namespace waymarrow {

// Length of the well-formed UTF-8 sequence that starts at text[i] (1 for an
// ASCII byte), or 0 when none starts there: stray continuation bytes, C0, C1,
// F5..FF, overlong forms, surrogates, code points above U+10FFFF and
// sequences cut short.
std::size_t utf8SequenceLength(std::string_view text, std::size_t i);

// The code point of a well-formed sequence of `length` bytes at text[i].
char32_t utf8CodePoint(std::string_view text, std::size_t i, std::size_t length);

}  // namespace waymarrow
