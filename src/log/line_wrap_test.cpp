#include "log/line_wrap.h"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace waymarrow {
namespace {

TEST(LineWrap, BreaksAtBlanksAndIndentsTheFurtherLines) {
  const struct {
    std::string_view text;
    std::size_t columns;
    std::string_view wrapped;
  } cases[] = {
      {"fill in the two paths", 0, "fill in the two paths"},
      {"fill in the two paths\n", 21, "fill in the two paths\n"},
      // The blank at the break goes; the further line is indented.
      {"fill in the two paths\n", 16, "fill in the two\n    paths\n"},
      {"fill in the two paths", 15, "fill in the two\n    paths"},
      {"fill in   the two paths", 12, "fill in\n    the two\n    paths"},
      {"a b\n\nc d e f\n", 3, "a b\n\nc d\n e\n f\n"},
      // Each line of an entry on its own; an indented line's further lines
      // go deeper than it.
      {"ERROR failed\n    at readSpoilerLog() (readers/spoiler.cpp:12)\n", 32,
       "ERROR failed\n    at readSpoilerLog()\n        (readers/spoiler.cpp:12)\n"},
      // A word wider than its line is cut where the line ends.
      {"open C:\\Users\\player\\AppData\\Spoiler.log: gone", 20,
       "open\n    C:\\Users\\player\\\n    AppData\\Spoiler.\n    log: gone"},
      {"x86_64", 4, "x86_\n  64"},
      // Blanks at the end of a line do not make a line of their own.
      {"abc def   ", 7, "abc def"},
      // A code point is one column however many bytes it takes.
      {"\xE2\x87\xA8 \xC3\xA9t\xC3\xA9 ok", 6, "\xE2\x87\xA8 \xC3\xA9t\xC3\xA9\n   ok"},
      // A colour sequence takes no column and is never cut.
      {"\x1b[33mWARN\x1b[0m  spoilerLocation", 10, "\x1b[33mWARN\x1b[0m\n    spoile\n    rLocat\n    ion"},
      {"\x1b[32m[::]:8000\x1b[0m", 9, "\x1b[32m[::]:8000\x1b[0m"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " at " + std::to_string(c.columns));
    EXPECT_EQ(wrapLines(c.text, c.columns), c.wrapped);
  }
}

// No line is wider than the window, whatever the width, and only blanks at
// breaks and the indentation differ from the text.
TEST(LineWrap, EveryLineFitsAndNothingButBlanksChanges) {
  const std::string text =
      "2027-01-02 14:03:55.123 WARN  Could not write a settings.json template: write settings.json "
      "into this folder yourself folder=/home/player/games/waymarrow error=Permission denied\n"
      "    at loadSettings() (settings/settings.cpp:425)\n";
  std::string nonBlank;
  for (const char c : text)
    if (c != ' ' && c != '\n') nonBlank += c;
  for (std::size_t columns = 1; columns <= 140; ++columns) {
    SCOPED_TRACE(columns);
    const std::string wrapped = wrapLines(text, columns);
    std::size_t start = 0;
    while (start < wrapped.size()) {
      const std::size_t end = wrapped.find('\n', start);
      EXPECT_LE(end - start, columns) << wrapped.substr(start, end - start);
      start = end + 1;
    }
    std::string kept;
    for (const char c : wrapped)
      if (c != ' ' && c != '\n') kept += c;
    EXPECT_EQ(kept, nonBlank);
  }
}

}  // namespace
}  // namespace waymarrow
