#pragma once
// Lays out compact JSON text in the indented form: two blanks per level,
// one member per line, a blank after each colon, empty {} and [] kept whole.
// String contents are copied untouched; anything after the last token (the
// body's closing line feed) is copied as it stands.
#include <string>
#include <string_view>

namespace waymarrow {

void appendIndented(std::string& out, std::string_view compactJson);

}  // namespace waymarrow
