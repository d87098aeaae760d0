#include "report/json.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "report/table_json.h"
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

// Writes into the tail of the text through a raw pointer: each entry is one
// test for room and then plain stores. The text is grown (doubling) only
// when an entry would not fit; finish() cuts it to what was written.
class Writer {
 public:
  Writer(ReportText& out, std::size_t expected) : out_(out), pos_(out.size()) {
    growTo(pos_ + expected);
  }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  void finish() { out_.resize(pos_); }

  // Room for `n` more bytes at the returned cursor, which is good until
  // the next call; done() takes the cursor after what was written.
  [[gnu::always_inline]] char* room(std::size_t n) {
    if (end_ - pos_ < n) [[unlikely]] grow(n);
    return data_ + pos_;
  }
  [[gnu::always_inline]] void done(char* at) { pos_ = static_cast<std::size_t>(at - data_); }

 private:
  [[gnu::noinline]] void grow(std::size_t n) { growTo(std::max(2 * end_, pos_ + n)); }
  // The text's size and place are kept here while it is written, as the
  // string's own are behind a test of its short form.
  void growTo(std::size_t size) {
    out_.resize(size, boost::container::default_init);
    data_ = out_.data();
    end_ = size;
  }

  ReportText& out_;
  std::size_t pos_;
  char* data_ = nullptr;
  std::size_t end_ = 0;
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

void writeHead(Writer& out, const Save& report) {
  const Debug& debug = report.Debug;
  char* at = out.room(quotedBound(debug.Name.size()) + quotedBound(debug.Seed.size()) +
                      quotedBound(debug.SpoilerSeed.size()) + quotedBound(report.Scene.size()) +
                      totalsRestBound + 256);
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
  at = put(at, ",\"Scenes\":{");
  out.done(at);
}

// Maps iterate in ascending byte order of their keys, which is the order
// the front end gets. Each member is led by a comma but the first: the
// table's pieces all begin with one, skipped for the first.
void writeChecks(Writer& out, const CheckMap& checks) {
  bool first = true;
  for (const auto& [name, found] : checks) {
    char* at = out.room(quotedBound(name.size()) + 8);
    *at = ',';
    at += first ? 0 : 1;
    first = false;
    at = putQuoted(at, name);
    at = found ? put(at, ":true") : put(at, ":false");
    out.done(at);
  }
}

void writeEntrances(Writer& out, const EntranceMap& entrances, const TableJson& table) {
  bool first = true;
  for (const auto& [door, destination] : entrances) {
    const std::string_view key = table.doorMember(door);
    // A destination of the tables is the middle of its member text.
    const std::string_view value = destination.empty() ? std::string_view() : table.doorMember(destination);
    char* at = out.room((key.empty() ? quotedBound(door.size()) + 2 : key.size()) +
                        (value.empty() ? quotedBound(destination.size()) : value.size()));
    if (!key.empty()) {
      at = put(at, first ? key.substr(1) : key);
    } else {
      *at = ',';
      at += first ? 0 : 1;
      at = putQuoted(at, door);
      *at++ = ':';
    }
    first = false;
    at = value.empty() ? putQuoted(at, destination) : put(at, value.substr(1, value.size() - 2));
    out.done(at);
  }
}

void writeScenes(Writer& out, const SceneMap& scenes) {
  const TableJson& table = tableJson();
  std::size_t position = 0;
  for (const auto& [name, scene] : scenes) {
    const std::string_view head = table.areaHead(position, name);
    char* at = out.room((head.empty() ? quotedBound(name.size()) + 40 : head.size()) + totalsRestBound);
    if (!head.empty()) {
      at = put(at, position == 0 ? head.substr(1) : head);
    } else {
      *at = ',';
      at += position == 0 ? 0 : 1;
      at = putQuoted(at, name);
      at = put(at, ":{\"Totals\":{\"Entrances\":{\"Total\":");
    }
    at = putTotalsRest(at, scene.Totals);
    at = put(at, ",\"Checks\":{");
    out.done(at);
    writeChecks(out, scene.Checks);
    out.done(put(out.room(16), "},\"Entrances\":{"));
    writeEntrances(out, scene.Entrances, table);
    out.done(put(out.room(2), "}}"));
    ++position;
  }
  out.done(put(out.room(2), "}}"));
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

void prepareReportJson() { tableJson(); }

void appendReportJson(ReportText& out, const Save& report) {
  Writer writer(out, expectedSize(report));
  writeHead(writer, report);
  writeScenes(writer, report.Scenes);
  writer.finish();
}

void appendReportJson(std::string& out, const Save& report) {
  ReportText text;
  appendReportJson(text, report);
  out.append(text.data(), text.size());
}

}  // namespace waymarrow
