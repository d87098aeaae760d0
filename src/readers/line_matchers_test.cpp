#include "readers/line_matchers.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "line_patterns.h"

namespace waymarrow {
namespace {

// A match as offsets into the line, so that a group with the right text at
// the wrong place is caught too.
struct Span {
  std::size_t offset;
  std::size_t size;
  // Lets whole Groups values be compared with ==: optional and vector both fall back on this
  // operator for their elements.
  friend bool operator==(const Span&, const Span&) = default;
};
using Groups = std::optional<std::vector<Span>>;

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Span. A
// failure then shows a span as "[3, +1)", start and length, instead of raw bytes.
void PrintTo(const Span& span, std::ostream* out) {
  *out << "[" << span.offset << ", +" << span.size << ")";
}

// `group` must be a view into the memory of `line`, since the offset is a pointer difference; a
// copy of the text would make it meaningless. In "\t- a -- b" the group "a" gives offset 3 and
// size 1.
Span spanOf(std::string_view line, std::string_view group) {
  return {static_cast<std::size_t>(group.data() - line.data()), group.size()};
}

// Runs the pattern as an unanchored search, so only a ^ or $ in the pattern itself ties a match to
// the ends of the line. The match returned is RE2's leftmost one.
Groups byPattern(const re2::RE2& pattern, std::string_view line) {
  const int count = pattern.NumberOfCapturingGroups();
  // Sized once and never grown: each Arg below keeps the address of its piece, and RE2 writes the
  // group there. The pieces then point into the line's own bytes, which is what spanOf needs.
  std::vector<re2::StringPiece> pieces(static_cast<std::size_t>(count));
  std::vector<re2::RE2::Arg> args;
  std::vector<const re2::RE2::Arg*> argPointers;
  args.reserve(pieces.size());
  for (re2::StringPiece& piece : pieces) args.emplace_back(&piece);
  // RE2 takes an array of pointers to Args, so the addresses are collected only after `args` is
  // complete and can no longer move its elements.
  for (const re2::RE2::Arg& arg : args) argPointers.push_back(&arg);
  if (!re2::RE2::PartialMatchN(re2::StringPiece(line.data(), line.size()), pattern,
                               argPointers.data(), count))
    return std::nullopt;
  std::vector<Span> spans;
  for (const re2::StringPiece& piece : pieces) spans.push_back(spanOf(line, {piece.data(), piece.size()}));
  return spans;
}

// Makes control bytes and bytes above 0x7E visible in failure messages. A backslash in the line is
// not escaped itself.
std::string printable(std::string_view line) {
  std::string out;
  for (const char c : line) {
    // char may be signed: without the cast, 0xE9 would be negative and index `hex` out of bounds.
    // As 233 it gives 14 and 9, so "\xe9".
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x7F) {
      out += c;
    } else {
      static constexpr char hex[] = "0123456789abcdef";
      out += "\\x";
      out += hex[b >> 4];
      out += hex[b & 0xF];
    }
  }
  return out;
}

// The ByHand functions bring each matcher's result to the form of byPattern. Their spans must
// stand in the order of the pattern's capturing groups, because the vectors are compared element
// by element.
Groups portalByHand(std::string_view line) {
  const auto door = matchPortalLine(line);
  if (!door) return std::nullopt;
  return std::vector<Span>{spanOf(line, *door)};
}

// Areas that a line may be given as likely: each hyphen-free run of bytes
// that starts where an area would (after the leading blanks and a mark and
// its blank), so that the right one, its prefixes, and runs that reach past
// the area or stop inside it are all tried.
std::vector<std::string_view> likelyAreasFor(std::string_view line) {
  std::size_t start = 0;
  while (start < line.size() && std::string_view(" \t\n\f\r").find(line[start]) != std::string_view::npos) ++start;
  start += 2;
  std::vector<std::string_view> areas;
  for (std::size_t end = start + 1; end <= line.size() && line[end - 1] != '-'; ++end)
    areas.push_back(line.substr(start, end - start));
  return areas;
}

Groups checkByHand(std::string_view line) {
  const auto match = matchCheckLine(line);
  // Given a likely area, the matcher must give the same answer, and call the
  // area likely exactly when it is that one.
  for (const std::string_view likely : likelyAreasFor(line)) {
    const auto withLikely = matchCheckLine(line, likely);
    EXPECT_EQ(withLikely.has_value(), match.has_value()) << printable(line) << " given " << printable(likely);
    if (!withLikely || !match) continue;
    EXPECT_EQ(withLikely->likelyArea, match->area == likely) << printable(line) << " given " << printable(likely);
    EXPECT_EQ(spanOf(line, withLikely->area), spanOf(line, match->area)) << printable(line);
    EXPECT_EQ(spanOf(line, withLikely->check), spanOf(line, match->check)) << printable(line);
  }
  if (!match) return std::nullopt;
  EXPECT_FALSE(match->likelyArea);
  return std::vector<Span>{spanOf(line, match->mark), spanOf(line, match->area),
                           spanOf(line, match->check)};
}

Groups entranceByHand(std::string_view line) {
  const auto match = matchEntranceLine(line);
  // On a check line the search may start after the area, as the spoiler
  // log's reader has it: the same answer either way.
  if (const auto check = matchCheckLine(line)) {
    const auto fromCheck = matchEntranceLine(line, separatorFromCheck(line, *check));
    EXPECT_EQ(fromCheck.has_value(), match.has_value()) << line;
    if (fromCheck && match) {
      EXPECT_EQ(fromCheck->first.data(), match->first.data()) << line;
      EXPECT_EQ(fromCheck->second, match->second) << line;
    }
  }
  if (!match) return std::nullopt;
  return std::vector<Span>{spanOf(line, match->first), spanOf(line, match->second)};
}


struct Matcher {
  const char* name;
  // A reference, as RE2 objects cannot be copied; the pattern must outlive the table.
  const re2::RE2& pattern;
  std::function<Groups(std::string_view)> byHand;
};

// The order portal, check, entrance is relied on by expectSameAsPatterns, which pairs entries with
// a row's expectations by index.
const std::vector<Matcher>& matchers() {
  static const std::vector<Matcher> all = {
      {"portal", portalRegex, portalByHand},
      {"check", itemRegex, checkByHand},
      {"entrance", entranceRegex, entranceByHand},
  };
  return all;
}

// What a row of the table expects of one pattern: nothing stated (the
// pattern decides, and the matcher must agree), a miss, or these groups.
struct Expect {
  bool stated = false;
  // Read only when `stated` is true; nullopt then means a required miss.
  std::optional<std::vector<std::string>> groups;
};
Expect miss() { return {true, std::nullopt}; }
Expect groups(std::vector<std::string> texts) { return {true, std::move(texts)}; }

// Expectations are given by position, and `{}` skips one. A row with only a line is still compared
// under all three patterns.
struct LineCase {
  std::string line;
  Expect portal = {};
  Expect check = {};
  Expect entrance = {};
};

std::optional<std::vector<std::string>> textsOf(std::string_view line, const Groups& spans) {
  if (!spans) return std::nullopt;
  std::vector<std::string> texts;
  for (const Span& span : *spans) texts.emplace_back(line.substr(span.offset, span.size));
  return texts;
}

// Every matcher on every line: the same match or miss as its pattern, with
// the same groups at the same places; where the row states what a pattern
// gives, the pattern must give exactly that. Returns the number of lines
// some pattern matched, so a table that matches nothing cannot pass
// unnoticed.
std::size_t expectSameAsPatterns(const std::vector<LineCase>& cases) {
  std::size_t matched = 0;
  for (const LineCase& c : cases) {
    bool any = false;
    // Same order as matchers(); a new pattern needs an entry in both, or the index below runs past
    // this array.
    const Expect* stated[] = {&c.portal, &c.check, &c.entrance};
    for (std::size_t k = 0; k < matchers().size(); ++k) {
      const Matcher& m = matchers()[k];
      const Groups expected = byPattern(m.pattern, c.line);
      EXPECT_EQ(m.byHand(c.line), expected) << m.name << " on \"" << printable(c.line) << "\"";
      // Tests the pattern's result, not the matcher's: the comparison above already ties the two
      // together, so a failure here points at the pattern or the row.
      if (stated[k]->stated) {
        EXPECT_EQ(textsOf(c.line, expected), stated[k]->groups)
            << m.name << " pattern on \"" << printable(c.line) << "\"";
      }
      // Counts what the patterns match, so a matcher that wrongly accepts lines cannot raise the
      // total.
      any = any || expected.has_value();
    }
    if (any) ++matched;
  }
  return matched;
}

std::size_t expectSameAsPatterns(const std::vector<std::string>& lines) {
  std::vector<LineCase> cases;
  for (const std::string& line : lines) cases.push_back({line});
  return expectSameAsPatterns(cases);
}

TEST(LineMatchers, TrickyLinesMatchAsThePatternsDo) {
  using namespace std::string_literals;
  const std::vector<LineCase> lines = {
      // Portal lines.
      {"randomizer entered portal Cube Cave Exit|1", groups({"Cube Cave Exit"})},
      {"randomizer entered portal  padded door |1", groups({" padded door "})},
      {"randomizer entered portal Frog's Domain Orb Exit|1", groups({"Frog's Domain Orb Exit"})},
      {"randomizer entered portal \xff\xfe|1", groups({"\xff\xfe"})},
      {"randomizer entered portal \xff\xfe\x80|1"},
      {"randomizer entered portal Cube Cave Exit|0", miss()},
      {"randomizer entered portal Cube Cave Exit|1 ", miss()},
      {"randomizer entered portal Cube Cave Exit|1\r"},
      {"randomizer entered portal Cube Cave Exit|1\n"},
      {"randomizer entered portal Cube Cave Exit|10", miss()},
      {"randomizer entered portal |1", miss()},
      {"randomizer entered portal ||1"},
      {"randomizer entered portal a|b|1", miss()},
      {"randomizer entered portal a\nb|1"},
      {"randomizer entered portal a|1|1"},
      {"randomizer entered portal x"},
      {"randomizer entered portal "},
      {"randomizer entered portal|1"},
      {" randomizer entered portal Cube Cave Exit|1", miss()},
      {"Randomizer entered portal Cube Cave Exit|1", miss()},
      {"randomizer entered portalCube Cave Exit|1", miss()},
      {"randomizer entered portal \0door|1"s},
      // Check lines.
      {"\tx Overworld - [Southwest] Chest Near Turret: Sword", {},
       groups({"x", "Overworld", "[Southwest] Chest Near Turret"})},
      {"  - Cube Cave - Holy Cross Chest: Fairy", {}, groups({"-", "Cube Cave", "Holy Cross Chest"})},
      // The area stops at the first hyphen, the check name at the first
      // colon followed by a space.
      {"\tx Overworld - Page: 3: Item", {}, groups({"x", "Overworld", "Page"})},
      {"\tx Overworld - a:b c: Item", {}, miss()},
      {"\tx Over-world - Chest: Item", {}, miss()},
      {"\tx Overworld - Chest:", {}, miss()},
      {"\tx Overworld - Chest: "},
      {"\tx Overworld - : Item"},
      {"\tx  - Chest: Item"},
      {"\tx   - Chest: Item"},
      {"\tx Overworld -- Chest: Item"},
      {"\tx Overworld  - Chest: Item"},
      {"\tx Overworld -  Chest: Item"},
      {"\tx Overworld-Chest: Item"},
      {"\tx Overworld - Chest - Lid: Item"},
      {"\t- - Overworld - Chest: Item"},
      {"\tx - Chest: Item"},
      {"x Overworld - Chest: Item", {}, miss()},
      {"\to Overworld - Chest: Item", {}, miss()},
      {"\tX Overworld - Chest: Item"},
      {"\tx  Overworld - Chest: Item", {}, groups({"x", " Overworld", "Chest"})},
      {"\txOverworld - Chest: Item"},
      {"\t x\tOverworld - Chest: Item"},
      {"\f\r x Shop - Potion <&>: Item", {}, groups({"x", "Shop", "Potion <&>"})},
      {"\n\tx Shop - Potion: Item"},
      {"\tx Sh\nop - Po\ntion: Item"},
      {"\tx Hero's Grave - \xe9\xff: Item", {}, groups({"x", "Hero's Grave", "\xe9\xff"})},
      {"\v x Overworld - Chest: Item", {}, miss()},
      {" \v x Overworld - Chest: Item"},
      {"\xa0x Overworld - Chest: Item"},
      {"\x85x Overworld - Chest: Item"},
      {"\t"},
      {"\tx"},
      {"\tx "},
      {"\tx a - b:"},
      {"\tx a - b: "},
      {"\tx a - b:: "},
      {"\tx a \0- b: "s},
      {"\tx Overworld - Chest: Item -- Other: Thing"},
      // Around the four blanks that check lines start with.
      {"    x Overworld - Chest: Item", {}, groups({"x", "Overworld", "Chest"})},
      {"     - Overworld - Chest: Item", {}, groups({"-", "Overworld", "Chest"})},
      {"    \t\fx Overworld - Chest: Item"},
      {"   x Overworld - Chest: Item"},
      {"    \vx Overworld - Chest: Item", {}, miss()},
      {"    x"},
      {"    "},
      {"   "},
      // An area that starts like the one before it, or goes on past it.
      {"    x Overworld 2 - Chest: Item", {}, groups({"x", "Overworld 2", "Chest"})},
      {"    x Overworl - Chest: Item"},
      {"    x Overworld -Chest: Item"},
      {"    x Overworld - : Item"},
      {"    x Overworld -"},
      {"    x Overworld - "},
      // Entrance lines.
      {"\t- Cube Cave Exit -- Stick House Exit", {}, {}, groups({"Cube Cave Exit", "Stick House Exit"})},
      {"Entrances: - a -- b", {}, {}, groups({"a", "b"})},
      {"\t- a -- b -- c", {}, {}, groups({"a -- b", "c"})},
      {"\t- a -- b -- ", {}, {}, groups({"a", "b -- "})},
      {"\t- a -- b --  "},
      {"\t- a -- ", {}, {}, miss()},
      {"\t- a --  "},
      {"\t-   -- b", {}, {}, groups({" ", "b"})},
      {"\t-  -- b", {}, {}, miss()},
      {"\t- -- b"},
      {"\t- a --b"},
      {"\t- a -- -- b"},
      {"\t- a --- b"},
      {"\t- a ---- b"},
      {"- a -- b", {}, {}, miss()},
      {" - a -- b"},
      {"\t-a -- b", {}, {}, miss()},
      {"\t- \xff -- <&>", {}, {}, groups({"\xff", "<&>"})},
      {"\t- a -- b\r", {}, {}, groups({"a", "b\r"})},
      {"\r- a -- b"},
      {"\t- a -- b\n"},
      {"\t- a -- b\nc"},
      {"\t- a\n -- b"},
      {"\t- a -- \nb"},
      {"x\n- a -- b"},
      {"\t- x\n\t- a -- b"},
      {"\t- a -- b\n\t- c -- d"},
      {"\t- a -- b\n- c -- d"},
      {"\t- a -- b\n - c"},
      {"\n- a -- b"},
      {"\n\n- a -- b"},
      {" \n - a -- b"},
      {"\t- - a -- b"},
      {"\t-- a -- b"},
      {"x- - a -- b"},
      {"x - - a -- b"},
      {"a - b - c -- d"},
      {"a -b - c -- d"},
      {" \t - a -- b"},
      {"\t\v- a -- b"},
      {"\v - a -- b"},
      {"\t- a -- b -- c -- d"},
      {"\t- a -- b -- c -- "},
      {"\t- a \0-- b -- c"s},
      {"\t- \0 -- \0"s},
      {"\tx Overworld - Chest: Item -- Sword"},
      {"\tx Overworld - Chest: a - b -- c"},
      {"  - Cube Cave - Holy Cross Chest -- Fairy: Item"},
      {" -- "},
      {"  -- a"},
      {""},
  };
  EXPECT_GT(expectSameAsPatterns(lines), 40u);
}

// Every line made of up to `maxTokens` tokens, each drawn from `tokens`.
std::vector<std::string> allLines(const std::vector<std::string>& tokens, std::size_t maxTokens) {
  std::vector<std::string> lines = {""};
  // The lines of exactly length - 1 tokens, which each round extends by one token. Different token
  // sequences can spell the same line, and such duplicates are kept.
  std::vector<std::string> frontier = {""};
  for (std::size_t length = 1; length <= maxTokens; ++length) {
    std::vector<std::string> next;
    for (const std::string& prefix : frontier) {
      for (const std::string& token : tokens) next.push_back(prefix + token);
    }
    // Copied before `next` is moved from on the following line. Growth is exponential: 10 tokens
    // and a limit of 5 give 1 + 10 + ... + 100,000 = 111,111 lines.
    lines.insert(lines.end(), next.begin(), next.end());
    frontier = std::move(next);
  }
  return lines;
}

// Short lines built from the pieces the patterns care about, every
// combination: each placement of hyphens, colons, bars, white space, line
// feeds and carriage returns that a few tokens allow.
TEST(LineMatchers, EveryShortCombinationMatchesAsThePatternsDo) {
  // A portal match needs three tokens here: the prefix, "a" and "|1".
  EXPECT_GT(expectSameAsPatterns(allLines(
                {"randomizer entered portal ", "|", "1", "a", " ", "|1", "\n"}, 5)),
            0u);
  // The token " - " supplies the leading blank, the mark and the blank after it at once. So a
  // check line fits the limit of five: " - ", "a", " - ", "a", ": ". A lower limit would leave
  // this set without that match.
  EXPECT_GT(expectSameAsPatterns(allLines({" ", "\t", "-", "x", ":", "a", " - ", ": ", "\n", "\v"}, 5)),
            0u);
  // An entrance match also takes all five tokens, as in "\t", "- ", "a", " -- ", "a".
  EXPECT_GT(expectSameAsPatterns(allLines({" ", "\t", "\n", "-", "a", " -- ", "- ", "\r"}, 5)), 0u);
}

}  // namespace
}  // namespace waymarrow
