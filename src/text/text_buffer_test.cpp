#include "text/text_buffer.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace waymarrow {
namespace {

void append(TextBuffer& buffer, std::string_view text) {
  std::memcpy(buffer.room(text.size()), text.data(), text.size());
  buffer.commit(text.size());
}

TEST(TextBuffer, KeepsItsTextAcrossGrowth) {
  TextBuffer buffer(4);
  std::string expected;
  // Pieces larger than the room left, and larger than the whole capacity.
  const std::string_view pieces[] = {"abc", "defgh", "", "ij", "0123456789abcdefghijklmnopqrstuvwxyz"};
  for (const std::string_view piece : pieces) {
    append(buffer, piece);
    expected += piece;
    EXPECT_EQ(buffer.view(), expected);
    EXPECT_GE(buffer.capacity(), buffer.size());
  }
  // Room asked for and not committed adds no text.
  (void)buffer.room(1000);
  EXPECT_EQ(buffer.view(), expected);
  EXPECT_GE(buffer.capacity(), expected.size() + 1000);
}

TEST(TextBuffer, StartsEmptyAndGrowsFromNothing) {
  TextBuffer buffer;
  EXPECT_EQ(buffer.size(), 0u);
  EXPECT_TRUE(buffer.view().empty());
  append(buffer, "x");
  EXPECT_EQ(buffer.view(), "x");
}

}  // namespace
}  // namespace waymarrow
