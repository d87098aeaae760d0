#pragma once
// Text for a terminal broken into lines that fit its window: each line
// longer than the window is broken at spaces, so that no word is cut where
// the terminal would cut it, and its further lines are indented, so that
// they read as the same line. Colour sequences take no column.
#include <cstddef>
#include <string>
#include <string_view>

namespace waymarrow {

// What a further line of a broken line is indented by, beyond that line's
// own leading blanks (at most half the width).
inline constexpr std::size_t continuationIndent = 4;

// `text` with every line wider than `columns` broken at spaces into lines
// of at most `columns` columns; the blanks at a break go. A word wider than
// its line is cut where the line ends. A code point takes one column; a
// colour sequence (ESC [ ... m) none, and it is never cut. `columns` 0:
// `text` as it is.
std::string wrapLines(std::string_view text, std::size_t columns);

}  // namespace waymarrow
