#pragma once
// Text shown on a console as it is, except that nothing in it can act on the
// console: control characters are written as escapes (\n, \t, \x1b, \u009b),
// so one entry stays one entry and no escape sequence reaches the terminal.
// Backslashes stay as they are (Windows paths read as they were written).
#include <string>
#include <string_view>

namespace waymarrow {

// Appends `text` with line feed, carriage return and tab as \n, \r and \t,
// the other C0 controls and DEL as \xHH, the C1 controls (U+0080..U+009F) as
// \u00HH, and every byte that does not begin well-formed UTF-8 as \xHH.
void appendControlEscaped(std::string& out, std::string_view text);

}  // namespace waymarrow
