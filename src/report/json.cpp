#include "report/json.h"

#include <array>
#include <charconv>
#include <cstdint>

#include "text/utf8.h"

namespace waymarrow {

namespace {

// What the string writer does with a byte when it meets it at the start of a
// character.
enum ByteClass : std::uint8_t {
  kCopy,     // copied as it is
  kEscape,   // ASCII byte written as an escape
  kLead,     // may begin a multi-byte UTF-8 sequence: validated in place
  kInvalid,  // can never begin a valid sequence (continuation, C0, C1, F5..FF)
};

constexpr std::array<ByteClass, 256> makeByteClasses() {
  std::array<ByteClass, 256> classes{};
  for (int b = 0; b < 256; ++b) {
    if (b < 0x20 || b == '"' || b == '\\' || b == '<' || b == '>' || b == '&') {
      classes[b] = kEscape;
    } else if (b < 0x80) {
      classes[b] = kCopy;
    } else if (b >= 0xC2 && b <= 0xF4) {
      classes[b] = kLead;
    } else {
      classes[b] = kInvalid;
    }
  }
  return classes;
}

constexpr std::array<ByteClass, 256> kByteClasses = makeByteClasses();

constexpr char kHexDigits[] = "0123456789abcdef";

void appendEscapedAscii(std::string& out, unsigned char b) {
  switch (b) {
    case '"':
      out.append("\\\"");
      return;
    case '\\':
      out.append("\\\\");
      return;
    case '\b':
      out.append("\\b");
      return;
    case '\f':
      out.append("\\f");
      return;
    case '\n':
      out.append("\\n");
      return;
    case '\r':
      out.append("\\r");
      return;
    case '\t':
      out.append("\\t");
      return;
    default: {
      // Other control bytes and the HTML-sensitive <, > and &.
      const char escape[6] = {'\\', 'u', '0', '0', kHexDigits[b >> 4], kHexDigits[b & 0xF]};
      out.append(escape, sizeof escape);
      return;
    }
  }
}

void appendInteger(std::string& out, std::int64_t value) {
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, result.ptr);
}

void appendBool(std::string& out, bool value) { out.append(value ? "true" : "false"); }

void appendTally(std::string& out, const Tally& tally) {
  out.append("{\"Total\":");
  appendInteger(out, tally.Total);
  out.append(",\"Undiscovered\":");
  appendInteger(out, tally.Undiscovered);
  out.push_back('}');
}

void appendTotals(std::string& out, const Totals& totals) {
  out.append("{\"Entrances\":");
  appendTally(out, totals.Entrances);
  out.append(",\"Checks\":");
  appendTally(out, totals.Checks);
  out.push_back('}');
}

void appendDebug(std::string& out, const Debug& debug) {
  out.append("{\"Name\":");
  appendJsonString(out, debug.Name);
  out.append(",\"Seed\":");
  appendJsonString(out, debug.Seed);
  out.append(",\"SpoilerSeed\":");
  appendJsonString(out, debug.SpoilerSeed);
  out.append(",\"Archipelago\":");
  appendBool(out, debug.Archipelago);
  out.append(",\"Randomized\":");
  appendBool(out, debug.Randomized);
  out.append(",\"HexQuest\":");
  appendBool(out, debug.HexQuest);
  out.append(",\"EntranceRando\":");
  appendBool(out, debug.EntranceRando);
  out.append(",\"FixedShops\":");
  appendBool(out, debug.FixedShops);
  out.push_back('}');
}

// A std::map iterates in ascending byte order of its std::string keys
// (char_traits<char> compares as unsigned char), which is the order the
// front end gets.
template <typename Map, typename WriteValue>
void appendMap(std::string& out, const Map& map, WriteValue writeValue) {
  out.push_back('{');
  bool first = true;
  for (const auto& [key, value] : map) {
    if (!first) out.push_back(',');
    first = false;
    appendJsonString(out, key);
    out.push_back(':');
    writeValue(out, value);
  }
  out.push_back('}');
}

void appendScene(std::string& out, const Scene& scene) {
  out.append("{\"Totals\":");
  appendTotals(out, scene.Totals);
  out.append(",\"Checks\":");
  appendMap(out, scene.Checks, appendBool);
  out.append(",\"Entrances\":");
  appendMap(out, scene.Entrances,
            [](std::string& o, const std::string& door) { appendJsonString(o, door); });
  out.push_back('}');
}

}  // namespace

void appendJsonString(std::string& out, std::string_view text) {
  out.push_back('"');
  const std::size_t size = text.size();
  std::size_t runStart = 0;  // start of the bytes waiting to be copied in one piece
  std::size_t i = 0;
  while (i < size) {
    const auto b = static_cast<unsigned char>(text[i]);
    const ByteClass byteClass = kByteClasses[b];
    if (byteClass == kCopy) {
      ++i;
      continue;
    }
    std::size_t length = 0;
    bool lineSeparator = false;
    if (byteClass == kLead) {
      length = utf8SequenceLength(text, i);
      // U+2028 and U+2029 (E2 80 A8/A9) end a line inside a JavaScript
      // string literal, so they are escaped like control characters.
      lineSeparator = length == 3 && b == 0xE2 && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                      (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xA8;
      if (length != 0 && !lineSeparator) {
        i += length;
        continue;
      }
    }
    out.append(text.data() + runStart, i - runStart);
    if (byteClass == kEscape) {
      appendEscapedAscii(out, b);
      i += 1;
    } else if (lineSeparator) {
      out.append(static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029");
      i += 3;
    } else {
      // Not the start of a valid sequence: replace this one byte only, and
      // look at the next one afresh.
      out.append("\\ufffd");
      i += 1;
    }
    runStart = i;
  }
  out.append(text.data() + runStart, size - runStart);
  out.push_back('"');
}

void appendReportJson(std::string& out, const Save& report) {
  out.append("{\"Debug\":");
  appendDebug(out, report.Debug);
  out.append(",\"Totals\":");
  appendTotals(out, report.Totals);
  out.append(",\"Scene\":");
  appendJsonString(out, report.Scene);
  out.append(",\"Scenes\":");
  appendMap(out, report.Scenes, appendScene);
  out.push_back('}');
}

}  // namespace waymarrow
