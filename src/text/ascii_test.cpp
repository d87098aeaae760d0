#include "text/ascii.h"

#include <gtest/gtest.h>

#include <memory>
#include <string_view>

namespace waymarrow {
namespace {

TEST(EqualsIgnoringAsciiCase, ComparesLettersWithoutCaseAndEverythingElseExactly) {
  struct Case {
    std::string_view a, b;
    bool equal;
  };
  const Case cases[] = {
      {"http://", "http://", true},
      {"HtTp://", "http://", true},
      {"100-Continue", "100-continue", true},
      {"", "", true},
      {"http:/", "http://", false},
      {"https://", "http://", false},
      {"http:/?", "http://", false},
      {"[", "{", false},  // 0x5B and 0x7B differ by the case bit but are no letters
      {"\xC4", "\xE4", false},  // nor are Latin-1 letters
  };
  for (const Case& c : cases) {
    EXPECT_EQ(equalsIgnoringAsciiCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
    EXPECT_EQ(equalsIgnoringAsciiCase(c.b, c.a), c.equal) << c.b << " / " << c.a;
  }
}

// Texts that differ in case at their last byte, each in a heap block of
// exactly its size: a sanitizer build reports any read past either end.
TEST(EqualsIgnoringAsciiCase, ReadsNoByteBeyondTheTexts) {
  const auto exact = [](std::string_view text) {
    std::unique_ptr<char[]> block(new char[text.size()]);
    std::copy(text.begin(), text.end(), block.get());
    return block;
  };
  const auto a = exact("htTp");
  const auto b = exact("httP");
  EXPECT_FALSE(equalsIgnoringAsciiCase({a.get(), 4}, {b.get(), 3}));
  EXPECT_TRUE(equalsIgnoringAsciiCase({a.get(), 4}, {b.get(), 4}));
  EXPECT_FALSE(equalsIgnoringAsciiCase({a.get(), 3}, {"htx", 3}));
}

}  // namespace
}  // namespace waymarrow
