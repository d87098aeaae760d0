#include "text/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace waymarrow {
namespace {

struct Case {
  std::string text;
  std::size_t length;  // of the sequence at position 0
  char32_t codePoint;  // when length != 0
};

TEST(Utf8, SequenceLengthsAndCodePoints) {
  const Case cases[] = {
      {"A", 1, U'A'},
      {"\x7F", 1, 0x7F},
      {"\xC2\x80", 2, 0x80},
      {"\xDF\xBF", 2, 0x7FF},
      {"\xE0\xA0\x80", 3, 0x800},
      {"\xE2\x80\xA8", 3, 0x2028},
      {"\xED\x9F\xBF", 3, 0xD7FF},
      {"\xEF\xBF\xBD", 3, 0xFFFD},
      {"\xF0\x90\x80\x80", 4, 0x10000},
      {"\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
      {"\xC5\xBF", 2, 0x017F},
      // Not the start of a well-formed sequence.
      {"\x80", 0, 0},
      {"\xBF", 0, 0},
      {"\xC0\xAF", 0, 0},          // overlong two-byte form
      {"\xC1\xBF", 0, 0},
      {"\xE0\x9F\xBF", 0, 0},      // overlong three-byte form
      {"\xED\xA0\x80", 0, 0},      // surrogate
      {"\xF0\x8F\xBF\xBF", 0, 0},  // overlong four-byte form
      {"\xF4\x90\x80\x80", 0, 0},  // above U+10FFFF
      {"\xF5\x80\x80\x80", 0, 0},
      {"\xFF", 0, 0},
      {"\xE2\x82", 0, 0},          // cut short by the end
      {"\xE2\x28\xA1", 0, 0},      // a non-continuation byte inside
      {"\xF0\x90\x80", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    ASSERT_EQ(utf8SequenceLength(c.text, 0), c.length);
    if (c.length != 0) {
      EXPECT_EQ(utf8CodePoint(c.text, 0, c.length), c.codePoint);
    }
  }
}

TEST(Utf8, LooksOnlyFromTheGivenPosition) {
  const std::string text = "a\xE2\x82\xAC\xE2\x82";
  EXPECT_EQ(utf8SequenceLength(text, 1), 3u);
  EXPECT_EQ(utf8CodePoint(text, 1, 3), 0x20ACu);
  EXPECT_EQ(utf8SequenceLength(text, 2), 0u);  // continuation byte
  EXPECT_EQ(utf8SequenceLength(text, 4), 0u);  // cut short at the end
}

// Each byte that begins no sequence becomes one U+FFFD; a sequence cut short
// is as many replacements as it has bytes, and what follows reads afresh.
TEST(Utf8, ReplacesEachInvalidByteAndCountsThem) {
  const std::string fffd = "\xEF\xBF\xBD";
  const struct {
    std::string text;
    std::string repaired;
    std::size_t replaced;
  } cases[] = {
      {"", "", 0},
      {"C:/Games/Saves", "C:/Games/Saves", 0},
      {"\xC3\xA9\xF0\x9D\x84\x9E" + fffd, "\xC3\xA9\xF0\x9D\x84\x9E" + fffd, 0},
      {"C:/Users/J\xE4ger", "C:/Users/J" + fffd + "ger", 1},   // Latin-1 "ä"
      {"\xE2\x82", fffd + fffd, 2},                            // cut short at the end
      {"\xE2\x82" "A\xC3\xA9", fffd + fffd + "A\xC3\xA9", 2},  // cut short before ASCII
      {"\xED\xA0\x80", fffd + fffd + fffd, 3},                 // an encoded surrogate
      {"\xC0\xAF\xFF", fffd + fffd + fffd, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    std::string text = c.text;
    EXPECT_EQ(replaceInvalidUtf8(text), c.replaced);
    EXPECT_EQ(text, c.repaired);
  }
}

TEST(Utf8, FirstRuneReadsOneCharacterOrOneBadByte) {
  const Utf8Rune euro = firstRune("\xE2\x82\xAC" "x");
  EXPECT_EQ(euro.value, 0x20ACu);
  EXPECT_EQ(euro.size, 3u);
  const Utf8Rune ascii = firstRune("k");
  EXPECT_EQ(ascii.value, U'k');
  EXPECT_EQ(ascii.size, 1u);
  const Utf8Rune bad = firstRune("\xE2\x82" "x");
  EXPECT_EQ(bad.value, 0xFFFDu);
  EXPECT_EQ(bad.size, 1u);
}

}  // namespace
}  // namespace waymarrow
