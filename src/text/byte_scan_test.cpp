#include "text/byte_scan.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

namespace waymarrow {
namespace {

std::vector<std::size_t> naivePositions(const std::string& text, char c, std::size_t from, std::size_t to) {
  std::vector<std::size_t> found;
  for (std::size_t i = from; i < to; ++i)
    if (text[i] == c) found.push_back(i);
  return found;
}

// Texts up to three blocks long with the wanted byte at a few places, every
// span of each: the whole blocks, the overlapping last block and the bytes
// next to either end of the span all meet every case.
TEST(ByteScan, FindsEveryOccurrenceInEverySpan) {
  const std::vector<std::vector<std::size_t>> placements = {
      {}, {0}, {15}, {16}, {17}, {0, 1, 2}, {5, 20, 31, 32, 47}, {14, 15, 16, 30}};
  for (std::size_t length = 0; length <= 48; ++length) {
    for (const auto& places : placements) {
      std::string text(length, 'a');
      // Bytes that differ from the wanted one by a bit, and high bytes.
      for (std::size_t i = 0; i < length; i += 3) text[i] = (i % 2 == 0) ? ',' : '\xAD';
      for (std::size_t p : places)
        if (p < length) text[p] = '-';
      for (std::size_t from = 0; from <= length; ++from) {
        for (std::size_t to = from; to <= length; ++to) {
          SCOPED_TRACE(testing::Message() << "length " << length << " span " << from << ".." << to);
          const std::vector<std::size_t> expected = naivePositions(text, '-', from, to);
          std::vector<std::size_t> seen;
          scanBytes(text, '-', from, to, [&](std::size_t at) {
            seen.push_back(at);
            return true;
          });
          ASSERT_EQ(seen, expected);
          ASSERT_EQ(findByte(text, '-', from, to), expected.empty() ? std::string_view::npos : expected[0]);
        }
      }
    }
  }
}

TEST(ByteScan, StopsWhenTheVisitorSaysSo) {
  const std::string text = "a-b-c-d-e-f-g-h-i-j-k-l-m-n-o-p-q-r-s-t";
  std::vector<std::size_t> seen;
  scanBytes(text, '-', 0, text.size(), [&](std::size_t at) {
    seen.push_back(at);
    return seen.size() < 3;
  });
  EXPECT_EQ(seen, (std::vector<std::size_t>{1, 3, 5}));
}

// The span is all that is looked at, even where the text goes on.
TEST(ByteScan, LooksOnlyInsideTheSpan) {
  const std::string text = "--------------------xyz--------------------";
  EXPECT_EQ(findByte(text, '-', 20, 23), std::string_view::npos);
  EXPECT_EQ(findByte(text, 'z', 0, 22), std::string_view::npos);
  EXPECT_EQ(findByte(text, 'z', 0, 23), 22u);
  EXPECT_EQ(findByte(text, 'x', 21, 5), std::string_view::npos);
}

}  // namespace
}  // namespace waymarrow
