#include "report/json.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "text/json_escape.h"

namespace waymarrow {

namespace {

// The most bytes one counter takes: "-9223372036854775808".
constexpr std::size_t maxCounterBytes = 20;

// Pieces written at a cursor into room that was made for them: each helper
// returns the cursor after what it wrote.
template <std::size_t N>
[[gnu::always_inline]] inline char* put(char* at, const char (&text)[N]) {
  std::memcpy(at, text, N - 1);
  return at + N - 1;
}

[[gnu::always_inline]] inline char* put(char* at, std::string_view text) {
  std::memcpy(at, text.data(), text.size());
  return at + text.size();
}

[[gnu::always_inline]] inline char* putCounter(char* at, std::int64_t value) {
  return std::to_chars(at, at + maxCounterBytes, value).ptr;
}

// The bytes `text` may take quoted and escaped.
constexpr std::size_t quotedBound(std::size_t size) { return size * maxEscapedJsonBytes + 2; }

[[gnu::always_inline]] inline char* putQuoted(char* at, std::string_view text) {
  *at++ = '"';
  // An undiscovered door's destination is empty: no need to go through
  // the escaper for it.
  if (!text.empty()) at += writeEscapedJson<JsonEscaping::Report>(at, text);
  *at++ = '"';
  return at;
}

// Where the text is written: a raw pointer and the end of the room made
// for it, kept in locals while a map is written, as bytes stored through a
// char pointer could be any object's, a member's too.
struct Cursor {
  char* at;
  char* end;
};

// The report's text while it is written: grown (doubling) only when an
// entry would not fit; finish() cuts it to what was written.
class Writer {
 public:
  Writer(ReportText& out, std::size_t expected) : out_(out) {
    const std::size_t start = out.size();
    out_.resize(start + expected, boost::container::default_init);
    start_ = start;
  }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  Cursor start() { return {out_.data() + start_, out_.data() + out_.size()}; }
  void finish(char* at) { out_.resize(static_cast<std::size_t>(at - out_.data())); }

  // Room for `n` more bytes at the cursor, which it moves when the text
  // grows. One test per entry: the entry's longest text is known before it
  // is written.
  [[gnu::always_inline]] void room(Cursor& cursor, std::size_t n) {
    if (static_cast<std::size_t>(cursor.end - cursor.at) < n) [[unlikely]] cursor = grow(cursor.at, n);
  }

 private:
  [[gnu::noinline]] Cursor grow(char* at, std::size_t n) {
    const auto pos = static_cast<std::size_t>(at - out_.data());
    out_.resize(std::max(2 * out_.size(), pos + n), boost::container::default_init);
    return {out_.data() + pos, out_.data() + out_.size()};
  }

  ReportText& out_;
  std::size_t start_ = 0;
};

// `{"Entrances":{"Total":` is written before this, by the caller.
constexpr std::size_t totalsRestBound = 4 * maxCounterBytes + 64;
char* putTotalsRest(char* at, const Totals& totals) {
  at = putCounter(at, totals.Entrances.Total);
  at = put(at, ",\"Undiscovered\":");
  at = putCounter(at, totals.Entrances.Undiscovered);
  at = put(at, "},\"Checks\":{\"Total\":");
  at = putCounter(at, totals.Checks.Total);
  at = put(at, ",\"Undiscovered\":");
  at = putCounter(at, totals.Checks.Undiscovered);
  return put(at, "}}");
}

char* putBoolean(char* at, bool value) { return value ? put(at, "true") : put(at, "false"); }

void writeHead(Writer& out, Cursor& c, const Save& report) {
  const Debug& debug = report.Debug;
  out.room(c, quotedBound(debug.Name.size()) + quotedBound(debug.Seed.size()) +
                  quotedBound(debug.SpoilerSeed.size()) + quotedBound(report.Scene.size()) + totalsRestBound +
                  256);
  char* at = c.at;
  at = put(at, "{\"Debug\":{\"Name\":");
  at = putQuoted(at, debug.Name);
  at = put(at, ",\"Seed\":");
  at = putQuoted(at, debug.Seed);
  at = put(at, ",\"SpoilerSeed\":");
  at = putQuoted(at, debug.SpoilerSeed);
  at = put(at, ",\"Archipelago\":");
  at = putBoolean(at, debug.Archipelago);
  at = put(at, ",\"Randomized\":");
  at = putBoolean(at, debug.Randomized);
  at = put(at, ",\"HexQuest\":");
  at = putBoolean(at, debug.HexQuest);
  at = put(at, ",\"EntranceRando\":");
  at = putBoolean(at, debug.EntranceRando);
  at = put(at, ",\"FixedShops\":");
  at = putBoolean(at, debug.FixedShops);
  at = put(at, "},\"Totals\":{\"Entrances\":{\"Total\":");
  at = putTotalsRest(at, report.Totals);
  at = put(at, ",\"Scene\":");
  at = putQuoted(at, report.Scene);
  c.at = put(at, ",\"Scenes\":{");
}

// Maps iterate in ascending byte order of their keys, which is the order
// the front end gets. Every member but the first is led by a comma, so the
// first is written apart rather than a flag tested for each.
template <typename Map, typename WriteMember>
[[gnu::always_inline]] inline void writeMembers(const Map& map, WriteMember writeMember) {
  auto it = map.begin();
  const auto end = map.end();
  if (it == end) return;
  writeMember(*it, std::false_type{});
  for (++it; it != end; ++it) writeMember(*it, std::true_type{});
}

template <bool Comma>
[[gnu::always_inline]] inline char* putComma(char* at) {
  if constexpr (Comma) *at++ = ',';
  return at;
}

Cursor writeChecks(Writer& out, Cursor c, const CheckMap& checks) {
  writeMembers(checks, [&](const auto& member, auto comma) {
    const auto& [name, found] = member;
    out.room(c, quotedBound(name.size()) + 8);
    char* at = putQuoted(putComma<decltype(comma)::value>(c.at), name);
    c.at = found ? put(at, ":true") : put(at, ":false");
  });
  return c;
}

Cursor writeEntrances(Writer& out, Cursor c, const EntranceMap& entrances) {
  writeMembers(entrances, [&](const auto& member, auto comma) {
    const auto& [door, destination] = member;
    out.room(c, quotedBound(door.size()) + quotedBound(destination.size()) + 2);
    char* at = putQuoted(putComma<decltype(comma)::value>(c.at), door);
    *at++ = ':';
    c.at = putQuoted(at, destination);
  });
  return c;
}

Cursor writeScenes(Writer& out, Cursor c, const SceneMap& scenes) {
  writeMembers(scenes, [&](const auto& member, auto comma) {
    const auto& [name, scene] = member;
    // The key, the counters and what opens the two maps.
    out.room(c, quotedBound(name.size()) + 40 + totalsRestBound + 32);
    char* at = putQuoted(putComma<decltype(comma)::value>(c.at), name);
    at = put(at, ":{\"Totals\":{\"Entrances\":{\"Total\":");
    at = putTotalsRest(at, scene.Totals);
    if (scene.Checks.empty()) {
      c.at = put(at, ",\"Checks\":{},\"Entrances\":{");
    } else {
      c.at = put(at, ",\"Checks\":{");
      c = writeChecks(out, c, scene.Checks);
      out.room(c, 16);
      c.at = put(c.at, "},\"Entrances\":{");
    }
    c = writeEntrances(out, c, scene.Entrances);
    out.room(c, 2);
    c.at = put(c.at, "}}");
  });
  out.room(c, 2);
  c.at = put(c.at, "}}");
  return c;
}

// About the length of the report's text, so that the buffer is seldom grown:
// every string's bytes plus the fixed text around them.
std::size_t expectedSize(const Save& report) {
  std::size_t size = 512 + report.Debug.Name.size() + report.Debug.Seed.size() +
                     report.Debug.SpoilerSeed.size() + report.Scene.size();
  for (const auto& [name, scene] : report.Scenes) {
    size += 160 + name.size();
    for (const auto& [check, found] : scene.Checks) size += check.size() + 9;
    for (const auto& [door, destination] : scene.Entrances) size += door.size() + destination.size() + 6;
  }
  return size;
}

}  // namespace

void appendJsonString(std::string& out, std::string_view text) {
  appendEscapedJson(out, text, JsonEscaping::Report);
}

void appendReportJson(ReportText& out, const Save& report) {
  Writer writer(out, expectedSize(report));
  Cursor c = writer.start();
  writeHead(writer, c, report);
  writer.finish(writeScenes(writer, c, report.Scenes).at);
}

void appendReportJson(std::string& out, const Save& report) {
  ReportText text;
  appendReportJson(text, report);
  out.append(text.data(), text.size());
}

}  // namespace waymarrow
