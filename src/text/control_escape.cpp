#include "text/control_escape.h"

#include "text/utf8.h"

namespace waymarrow {

namespace {

constexpr char hexDigits[] = "0123456789abcdef";

void appendHexByte(std::string& out, std::string_view prefix, unsigned char b) {
  out += prefix;
  out += hexDigits[b >> 4];
  out += hexDigits[b & 0xF];
}

}  // namespace

void appendControlEscaped(std::string& out, std::string_view text) {
  std::size_t runStart = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b >= 0x20 && b < 0x7F) {
      ++i;
      continue;
    }
    std::size_t length = 1;
    if (b >= 0x80) {
      length = utf8SequenceLength(text, i);
      // A well-formed character other than a C1 control (C2 80..C2 9F)
      // stays in the run.
      if (length > 1 && !(b == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0)) {
        i += length;
        continue;
      }
    }
    out.append(text.data() + runStart, i - runStart);
    switch (b) {
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (length == 2) {
          appendHexByte(out, "\\u00", static_cast<unsigned char>(text[i + 1]));
        } else {
          // Other controls, DEL, and bytes that are no UTF-8.
          appendHexByte(out, "\\x", b);
          length = 1;
        }
    }
    i += length;
    runStart = i;
  }
  out.append(text.data() + runStart, text.size() - runStart);
}

}  // namespace waymarrow
