/*
 * Pins down what the three line patterns accept and capture, including odd spacing and bytes that
 * are not valid UTF-8. Each test runs PartialMatch over a table, so how much of a line must fit
 * depends on the anchors in the pattern itself. Captures are compared only when a match was both
 * expected and found.
 */
#include "readers/patterns.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace waymarrow {
namespace {

// Copies the bytes a capture points at; the capture is only a view into the matched line.
std::string str(const re2::StringPiece& piece) { return std::string(piece.data(), piece.size()); }

struct PortalCase {
  std::string line;
  // The captured door name, or nullopt when the line must not match.
  std::optional<std::string> door;
};

TEST(ReaderPatterns, PortalLine) {
  // The name takes at least one character and no "|", so an empty name and "a|b" both fail. The
  // end anchor rejects "|10" and a blank after the 1, and blanks around the name are captured with
  // it.
  const std::vector<PortalCase> cases = {
      {"randomizer entered portal Cube Cave Exit|1", "Cube Cave Exit"},
      {"randomizer entered portal  padded door |1", " padded door "},
      {"randomizer entered portal Frog's Domain Orb Exit|1", "Frog's Domain Orb Exit"},
      {"randomizer entered portal \xff\xfe|1", "\xff\xfe"},
      {"randomizer entered portal Cube Cave Exit|0", std::nullopt},
      {"randomizer entered portal Cube Cave Exit|1 ", std::nullopt},
      {"randomizer entered portal Cube Cave Exit|10", std::nullopt},
      {"randomizer entered portal |1", std::nullopt},
      {"randomizer entered portal a|b|1", std::nullopt},
      {" randomizer entered portal Cube Cave Exit|1", std::nullopt},
      {"Randomizer entered portal Cube Cave Exit|1", std::nullopt},
      {"randomizer entered portalCube Cave Exit|1", std::nullopt},
  };
  for (const PortalCase& c : cases) {
    re2::StringPiece door;
    const bool matched = re2::RE2::PartialMatch(c.line, portalRegex, &door);
    EXPECT_EQ(matched, c.door.has_value()) << c.line;
    // Testing both sides keeps an unexpected match from reading an empty optional; the mismatch is
    // already reported above.
    if (matched && c.door) {
      EXPECT_EQ(str(door), *c.door) << c.line;
    }
  }
}

struct ItemCase {
  std::string line;
  bool matches;
  // Compared only for lines that match, so the other cases leave them empty.
  std::string mark, area, check;
};

TEST(ReaderPatterns, CheckLine) {
  // One blank follows the mark, so a second one becomes part of the area: " Overworld".
  // "Over-world" fails because its hyphen has no blanks around it, and "a:b c" because its first
  // colon is not followed by a space. RE2's \s takes form feed and carriage return but not
  // vertical tab, hence the last case.
  const std::vector<ItemCase> cases = {
      {"\tx Overworld - [Southwest] Chest Near Turret: Sword", true, "x", "Overworld",
       "[Southwest] Chest Near Turret"},
      {"  - Cube Cave - Holy Cross Chest: Fairy", true, "-", "Cube Cave", "Holy Cross Chest"},
      // The area stops at the first hyphen, the check name at the first colon
      // followed by a space.
      {"\tx Overworld - Page: 3: Item", true, "x", "Overworld", "Page"},
      {"\tx Overworld - a:b c: Item", false, "", "", ""},
      {"\tx Over-world - Chest: Item", false, "", "", ""},
      {"\tx Overworld - Chest:", false, "", "", ""},
      {"x Overworld - Chest: Item", false, "", "", ""},
      {"\to Overworld - Chest: Item", false, "", "", ""},
      {"\tx  Overworld - Chest: Item", true, "x", " Overworld", "Chest"},
      {"\f\r x Shop - Potion <&>: Item", true, "x", "Shop", "Potion <&>"},
      {"\tx Hero's Grave - \xe9\xff: Item", true, "x", "Hero's Grave", "\xe9\xff"},
      {"\v x Overworld - Chest: Item", false, "", "", ""},
  };
  for (const ItemCase& c : cases) {
    re2::StringPiece mark, area, check;
    const bool matched = re2::RE2::PartialMatch(c.line, itemRegex, &mark, &area, &check);
    EXPECT_EQ(matched, c.matches) << c.line;
    if (matched && c.matches) {
      EXPECT_EQ(str(mark), c.mark) << c.line;
      EXPECT_EQ(str(area), c.area) << c.line;
      EXPECT_EQ(str(check), c.check) << c.line;
    }
  }
}

struct EntranceCase {
  std::string line;
  bool matches;
  std::string first, second;
};

TEST(ReaderPatterns, EntranceLine) {
  // The first group is greedy, so "a -- b -- c" splits at the last separator. In "a -- b -- "
  // nothing follows that one, so the match falls back to the first and captures "b -- ". With no
  // start anchor, text such as "Entrances:" may come before, but a blank must precede the dash. A
  // carriage return stays in the second name, so it has to be removed before matching.
  const std::vector<EntranceCase> cases = {
      {"\t- Cube Cave Exit -- Stick House Exit", true, "Cube Cave Exit", "Stick House Exit"},
      {"Entrances: - a -- b", true, "a", "b"},
      {"\t- a -- b -- c", true, "a -- b", "c"},
      {"\t- a -- b -- ", true, "a", "b -- "},
      {"\t- a -- ", false, "", ""},
      {"\t-   -- b", true, " ", "b"},
      {"\t-  -- b", false, "", ""},
      {"- a -- b", false, "", ""},
      {"\t-a -- b", false, "", ""},
      {"\t- \xff -- <&>", true, "\xff", "<&>"},
      {"\t- a -- b\r", true, "a", "b\r"},
  };
  for (const EntranceCase& c : cases) {
    re2::StringPiece first, second;
    const bool matched = re2::RE2::PartialMatch(c.line, entranceRegex, &first, &second);
    EXPECT_EQ(matched, c.matches) << c.line;
    if (matched && c.matches) {
      EXPECT_EQ(str(first), c.first) << c.line;
      EXPECT_EQ(str(second), c.second) << c.line;
    }
  }
}

}  // namespace
}  // namespace waymarrow
