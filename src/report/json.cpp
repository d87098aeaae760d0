#include "report/json.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "text/json_escape.h"

namespace waymarrow {

namespace {

// Writes into the tail of a std::string through a raw pointer. The string is
// grown (doubling) only when a piece would not fit, so each piece is one
// bounds test and a copy instead of an append's bookkeeping; finish() cuts
// the string back to what was written.
//
// The report is written once, in compact pieces; the indented writer lays
// out the fixed pieces (punctuation and the report's own keys) as it writes
// them, with the rules of report/indent.h, so that its text is exactly
// appendIndented of the compact text without a compact text in between.
// Escaped strings and numbers need no layout and go out as they are.
template <JsonLayout Layout>
class Writer {
 public:
  static constexpr bool kIndented = Layout == JsonLayout::Indented;

  Writer(std::string& out, std::size_t expected) : out_(out), pos_(out.size()) {
    out_.resize(pos_ + expected);
  }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  void finish() { out_.resize(pos_); }

  // A fixed piece of compact text: punctuation and the report's keys. Its
  // length is known where it is written.
  template <std::size_t N>
  [[gnu::always_inline]] void literal(const char (&text)[N]) {
    if constexpr (kIndented) {
      layOut(std::string_view(text, N - 1));
    } else {
      std::memcpy(room(N - 1), text, N - 1);
      pos_ += N - 1;
    }
  }

  void integer(std::int64_t value) {
    settle();
    char* at = room(20);
    pos_ += static_cast<std::size_t>(std::to_chars(at, at + 20, value).ptr - at);
  }

  // A value needs no layout of its own.
  void boolean(bool value) {
    settle();
    char* dst = room(5);
    if (value) {
      std::memcpy(dst, "true", 4);
      pos_ += 4;
    } else {
      std::memcpy(dst, "false", 5);
      pos_ += 5;
    }
  }

  void string(std::string_view text) { quoted(text, ""); }

  // A member's key and its colon, the blank after it in the indented
  // layout, in one piece.
  void key(std::string_view text) {
    if constexpr (kIndented) {
      quoted(text, ": ");
    } else {
      quoted(text, ":");
    }
  }

 private:
  // `text` quoted and escaped, with `after` (already laid out) straight
  // behind it.
  template <std::size_t N>
  void quoted(std::string_view text, const char (&after)[N]) {
    settle();
    char* dst = room(text.size() * maxEscapedJsonBytes + 2 + N - 1);
    std::size_t w = 0;
    dst[w++] = '"';
    w += writeEscapedJson<JsonEscaping::Report>(dst + w, text);
    dst[w++] = '"';
    std::memcpy(dst + w, after, N - 1);
    pos_ += w + N - 1;
  }

  // Room for `n` more bytes; the pointer is good until the next call.
  char* room(std::size_t n) {
    if (out_.size() - pos_ < n) [[unlikely]] grow(n);
    return out_.data() + pos_;
  }
  [[gnu::noinline]] void grow(std::size_t n) { out_.resize(std::max(2 * out_.size(), pos_ + n)); }

  // A line break and the indentation of `depth`: the report's deepest
  // lines fit one fixed-size copy.
  void lineBreak(std::size_t depth) {
    static constexpr char kBreak[] = "\n                ";
    constexpr std::size_t kBlock = sizeof kBreak - 1;
    const std::size_t length = 1 + 2 * depth;
    if (length <= kBlock) [[likely]] {
      std::memcpy(room(kBlock), kBreak, kBlock);
    } else {
      char* dst = room(length);
      dst[0] = '\n';
      std::memset(dst + 1, ' ', length - 1);
    }
    pos_ += length;
  }
  void put(char c) {
    *room(1) = c;
    pos_ += 1;
  }

  // Before a token that is not a closing brace: the line break an opening
  // brace left pending.
  void settle() {
    if constexpr (kIndented) {
      if (afterOpener_) {
        afterOpener_ = false;
        lineBreak(depth_);
      }
    }
  }

  // The indented layout of a fixed compact piece. Keys inside it are the
  // report's own, with nothing to escape, so a quote always opens or closes
  // one. Inlined where each piece is written: the pieces are short, and
  // their bytes are known there.
  [[gnu::always_inline]] void layOut(std::string_view piece) {
    for (std::size_t i = 0; i < piece.size(); ++i) {
      const char c = piece[i];
      if (afterOpener_) {
        afterOpener_ = false;
        if (c == '}') {
          // An empty object stays "{}" on its line.
          put('}');
          --depth_;
          continue;
        }
        lineBreak(depth_);
      }
      switch (c) {
        case '{':
          put('{');
          ++depth_;
          afterOpener_ = true;
          break;
        case '}':
          lineBreak(--depth_);
          put('}');
          break;
        case ',':
          put(',');
          lineBreak(depth_);
          break;
        case ':':
          std::memcpy(room(2), ": ", 2);
          pos_ += 2;
          break;
        case '"': {
          const std::size_t close = piece.find('"', i + 1);
          std::memcpy(room(close + 1 - i), piece.data() + i, close + 1 - i);
          pos_ += close + 1 - i;
          i = close;
          break;
        }
        default:
          put(c);  // the report's pieces hold nothing else; copied as it stands
          break;
      }
    }
  }

  std::string& out_;
  std::size_t pos_;
  // The indented writer's place in the layout.
  std::size_t depth_ = 0;
  bool afterOpener_ = false;
};

template <typename Out>
void writeTally(Out& out, const Tally& tally) {
  out.literal("{\"Total\":");
  out.integer(tally.Total);
  out.literal(",\"Undiscovered\":");
  out.integer(tally.Undiscovered);
  out.literal("}");
}

template <typename Out>
void writeTotals(Out& out, const Totals& totals) {
  out.literal("{\"Entrances\":");
  writeTally(out, totals.Entrances);
  out.literal(",\"Checks\":");
  writeTally(out, totals.Checks);
  out.literal("}");
}

template <typename Out>
void writeDebug(Out& out, const Debug& debug) {
  out.literal("{\"Name\":");
  out.string(debug.Name);
  out.literal(",\"Seed\":");
  out.string(debug.Seed);
  out.literal(",\"SpoilerSeed\":");
  out.string(debug.SpoilerSeed);
  out.literal(",\"Archipelago\":");
  out.boolean(debug.Archipelago);
  out.literal(",\"Randomized\":");
  out.boolean(debug.Randomized);
  out.literal(",\"HexQuest\":");
  out.boolean(debug.HexQuest);
  out.literal(",\"EntranceRando\":");
  out.boolean(debug.EntranceRando);
  out.literal(",\"FixedShops\":");
  out.boolean(debug.FixedShops);
  out.literal("}");
}

// A map iterates in ascending byte order of its keys, which is the order the
// front end gets.
template <typename Out, typename Map, typename WriteValue>
void writeMap(Out& out, const Map& map, WriteValue writeValue) {
  out.literal("{");
  bool first = true;
  for (const auto& [key, value] : map) {
    if (!first) out.literal(",");
    first = false;
    out.key(key);
    writeValue(out, value);
  }
  out.literal("}");
}

template <typename Out>
void writeScene(Out& out, const Scene& scene) {
  out.literal("{\"Totals\":");
  writeTotals(out, scene.Totals);
  out.literal(",\"Checks\":");
  writeMap(out, scene.Checks, [](Out& o, bool found) { o.boolean(found); });
  out.literal(",\"Entrances\":");
  writeMap(out, scene.Entrances, [](Out& o, std::string_view door) { o.string(door); });
  out.literal("}");
}

template <typename Out>
void writeReport(Out& out, const Save& report) {
  out.literal("{\"Debug\":");
  writeDebug(out, report.Debug);
  out.literal(",\"Totals\":");
  writeTotals(out, report.Totals);
  out.literal(",\"Scene\":");
  out.string(report.Scene);
  out.literal(",\"Scenes\":");
  writeMap(out, report.Scenes, [](Out& o, const Scene& scene) { writeScene(o, scene); });
  out.literal("}");
}

// About the length of the report's text, so that the buffer is seldom grown:
// every string's bytes plus the fixed text around them, and in the indented
// layout the line breaks and indentation of each line (deepest: a scene's
// tallies, five levels in).
std::size_t expectedSize(const Save& report, JsonLayout layout) {
  const bool indented = layout == JsonLayout::Indented;
  const std::size_t perScene = indented ? 300 : 160;
  const std::size_t perMember = indented ? 12 : 2;
  std::size_t size = (indented ? 1024 : 512) + report.Debug.Name.size() + report.Debug.Seed.size() +
                     report.Debug.SpoilerSeed.size() + report.Scene.size();
  for (const auto& [name, scene] : report.Scenes) {
    size += perScene + name.size();
    for (const auto& [check, found] : scene.Checks) size += check.size() + 7 + perMember;
    for (const auto& [door, destination] : scene.Entrances)
      size += door.size() + destination.size() + 4 + perMember;
  }
  return size;
}

template <JsonLayout Layout>
void appendReport(std::string& out, const Save& report) {
  Writer<Layout> writer(out, expectedSize(report, Layout));
  writeReport(writer, report);
  writer.finish();
}

}  // namespace

void appendJsonString(std::string& out, std::string_view text) {
  Writer<JsonLayout::Compact> writer(out, text.size() + 2);
  writer.string(text);
  writer.finish();
}

void appendReportJson(std::string& out, const Save& report, JsonLayout layout) {
  if (layout == JsonLayout::Indented) {
    appendReport<JsonLayout::Indented>(out, report);
  } else {
    appendReport<JsonLayout::Compact>(out, report);
  }
}

}  // namespace waymarrow
