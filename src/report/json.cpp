#include "report/json.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "text/json_escape.h"

namespace waymarrow {

namespace {

// Writes into the tail of the text through a raw pointer: each piece is one
// bounds test and a copy instead of an append's bookkeeping. The text is
// grown (doubling) only when a piece would not fit; finish() cuts it to what
// was written.
class Writer {
 public:
  Writer(ReportText& out, std::size_t expected) : out_(out), pos_(out.size()) {
    growTo(pos_ + expected);
  }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  void finish() { out_.resize(pos_); }

  // A fixed piece of text: punctuation and the report's keys. Its length is
  // known where it is written.
  template <std::size_t N>
  [[gnu::always_inline]] void literal(const char (&text)[N]) {
    std::memcpy(room(N - 1), text, N - 1);
    pos_ += N - 1;
  }

  // A counter pair, with one test for room for all of it.
  void tally(const Tally& tally) {
    static constexpr std::string_view total = "{\"Total\":";
    static constexpr std::string_view undiscovered = ",\"Undiscovered\":";
    char* at = room(total.size() + undiscovered.size() + 2 * 20 + 1);
    char* const start = at;
    at = std::copy(total.begin(), total.end(), at);
    at = std::to_chars(at, at + 20, tally.Total).ptr;
    at = std::copy(undiscovered.begin(), undiscovered.end(), at);
    at = std::to_chars(at, at + 20, tally.Undiscovered).ptr;
    *at++ = '}';
    pos_ += static_cast<std::size_t>(at - start);
  }

  void boolean(bool value) {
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

  // A member's key and its colon in one piece.
  void key(std::string_view text) { quoted(text, ":"); }

 private:
  // `text` quoted and escaped, with `after` straight behind it.
  template <std::size_t N>
  void quoted(std::string_view text, const char (&after)[N]) {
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
    if (end_ - pos_ < n) [[unlikely]] grow(n);
    return data_ + pos_;
  }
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

void writeTotals(Writer& out, const Totals& totals) {
  out.literal("{\"Entrances\":");
  out.tally(totals.Entrances);
  out.literal(",\"Checks\":");
  out.tally(totals.Checks);
  out.literal("}");
}

void writeDebug(Writer& out, const Debug& debug) {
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
template <typename Map, typename WriteValue>
void writeMap(Writer& out, const Map& map, WriteValue writeValue) {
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

void writeScene(Writer& out, const Scene& scene) {
  out.literal("{\"Totals\":");
  writeTotals(out, scene.Totals);
  out.literal(",\"Checks\":");
  writeMap(out, scene.Checks, [](Writer& o, bool found) { o.boolean(found); });
  out.literal(",\"Entrances\":");
  writeMap(out, scene.Entrances, [](Writer& o, std::string_view door) { o.string(door); });
  out.literal("}");
}

void writeReport(Writer& out, const Save& report) {
  out.literal("{\"Debug\":");
  writeDebug(out, report.Debug);
  out.literal(",\"Totals\":");
  writeTotals(out, report.Totals);
  out.literal(",\"Scene\":");
  out.string(report.Scene);
  out.literal(",\"Scenes\":");
  writeMap(out, report.Scenes, [](Writer& o, const Scene& scene) { writeScene(o, scene); });
  out.literal("}");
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
  writeReport(writer, report);
  writer.finish();
}

void appendReportJson(std::string& out, const Save& report) {
  ReportText text;
  appendReportJson(text, report);
  out.append(text.data(), text.size());
}

}  // namespace waymarrow
