/*
 * Checks that a report survives being written as JSON and read back, and that its counters agree
 * with one another. checkReport drives the work: it writes the compact text, parses it, hands an
 * indented copy to checkJsonBody, compares the parsed value with the Save member by member, and
 * last tests the relations that belong to the given ReportKind. A broken property aborts in check,
 * so later steps can rely on what earlier ones established. Parsed values live in two static
 * buffers, so a value must be finished with before its buffer is reused, and two threads must not
 * run these checks at once.
 */
#include "report_checks.h"

#include <boost/json/monotonic_resource.hpp>
#include <boost/json/parse.hpp>
#include <map>
#include <vector>

#include "game/locations.h"
#include "property.h"
#include "report/indent.h"
#include "report/json.h"

namespace waymarrow::fuzz {
namespace json = boost::json;

namespace {

constexpr std::string_view replacementChar = "\xEF\xBF\xBD";

// Buffers for parsing: a report parses into a few hundred kilobytes, and
// larger values spill over into ordinary allocations. Two, because the
// report's own value is still in use while its indented form is parsed.
constexpr std::size_t parseArenaBytes = 1 << 20;
enum class Arena { Report, Body };
// The block is allocated on the first call and kept for the life of the process, so repeated
// parses reuse it. Report takes bytes 0 to 1048575 and Body the 1048576 after them. A new resource
// over a half starts again at its beginning, so two live values must not share one.
unsigned char* parseArena(Arena which) {
  static unsigned char* const arenas = new unsigned char[2 * parseArenaBytes];
  return arenas + (which == Arena::Report ? 0 : parseArenaBytes);
}

bool isBlank(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

// Checks the indented layout rule by rule, independently of the code that
// produced it: two blanks per level, a line break after every opening bracket
// that is not closed at once and after every comma, a closing bracket of a
// non-empty container on a line of its own at the enclosing level, and one
// blank after each colon.
void checkIndentedLayout(std::string_view text) {
  int depth = 0;
  bool inString = false;
  bool escaped = false;
  // Looks ahead without moving the scan: the main loop walks over the line feed and blanks
  // afterwards through its default case. At level 2 the text must hold a line feed, four blanks
  // and then a token.
  auto expectBreak = [&](std::size_t at, int level, const char* rule) {
    // text[at] must be a line feed followed by exactly 2*level blanks and a
    // token.
    check(at < text.size() && text[at] == '\n', rule);
    std::size_t blanks = 0;
    while (at + 1 + blanks < text.size() && text[at + 1 + blanks] == ' ') ++blanks;
    check(blanks == static_cast<std::size_t>(2 * level), "indentation is two blanks per level");
    check(at + 1 + blanks < text.size() && !isBlank(text[at + 1 + blanks]),
          "no blank line and no trailing blank in the indented form");
  };
  check(!text.empty() && !isBlank(text[0]), "the outermost value starts the first line");
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (inString) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
      // Brackets, commas and colons inside a string are content and must not reach the switch.
      continue;
    }
    switch (c) {
      case '"':
        inString = true;
        break;
      case '{':
      case '[': {
        char close = c == '{' ? '}' : ']';
        // Stepping over the closing bracket keeps it away from the case below, which would lower a
        // depth that was not raised here. For [] at depth 1 the depth stays 1.
        if (i + 1 < text.size() && text[i + 1] == close) {
          ++i;  // an empty container stays whole
          break;
        }
        ++depth;
        expectBreak(i + 1, depth, "a line break follows an opening bracket");
        break;
      }
      case '}':
      case ']':
        --depth;
        // A negative depth has to stop here, since the cast below would turn it into a huge size.
        check(depth >= 0, "brackets balance in the indented form");
        {
          // Only the enclosing level's indentation stands before it on its line.
          std::size_t start = text.rfind('\n', i);
          // The search runs backwards from the bracket. When an outermost object's last member is
          // followed by a line feed and the closing bracket, depth is back to 0 and lead is empty,
          // as required. Were that line feed missing, lead would hold the member's own line and
          // the size test would fail.
          check(start != std::string_view::npos, "a closing bracket stands on a line of its own");
          std::string_view lead = text.substr(start + 1, i - start - 1);
          check(lead.size() == static_cast<std::size_t>(2 * depth) &&
                    lead.find_first_not_of(' ') == std::string_view::npos,
                "a closing bracket is indented to the enclosing level");
        }
        break;
      case ',':
        expectBreak(i + 1, depth, "a line break follows each comma");
        break;
      case ':':
        check(i + 2 < text.size() && text[i + 1] == ' ' && !isBlank(text[i + 2]),
              "one blank follows each colon");
        break;
      default:
        break;
    }
  }
  // Text cut off inside a string can pass the whole loop, so the end state is tested too.
  check(depth == 0 && !inString, "the indented form is complete");
}

// Boost.JSON stores a fraction, or a number beyond the int64 range, as another kind, so is_int64
// rejects both. A missing member comes back as a null pointer, which is tested before it is
// followed.
std::int64_t counter(const json::value& totals, const char* group, const char* name,
                     std::string_view what) {
  check(totals.is_object(), what, "Totals is an object");
  const json::value* g = totals.as_object().if_contains(group);
  check(g != nullptr && g->is_object(), what, group);
  const json::value* n = g->as_object().if_contains(name);
  check(n != nullptr && n->is_int64(), what, "counter is an integer");
  return n->as_int64();
}

void checkTotals(const json::value& written, const Totals& totals, std::string_view what) {
  check(written.is_object() && written.as_object().size() == 2,
        what, "Totals has exactly Entrances and Checks");
  // Boost.JSON objects keep insertion order, so the iterator shows the members as the text lists
  // them. The step to it + 1 is valid because the size is known to be 2.
  auto it = written.as_object().begin();
  check(it->key() == "Entrances" && (it + 1)->key() == "Checks",
        what, "Totals members in record order");
  check(counter(written, "Entrances", "Total", what) == totals.Entrances.Total &&
            counter(written, "Entrances", "Undiscovered", what) == totals.Entrances.Undiscovered &&
            counter(written, "Checks", "Total", what) == totals.Checks.Total &&
            counter(written, "Checks", "Undiscovered", what) == totals.Checks.Undiscovered,
        what, "counters read back unchanged");
}

void checkMemberOrder(const json::object& object, std::vector<std::string_view> keys,
                      std::string_view what) {
  // Equal sizes keep keys[i] in range in the loop.
  check(object.size() == keys.size(), what, "member count");
  std::size_t i = 0;
  for (const auto& member : object) {
    check(member.key() == keys[i], what, "members in record order");
    ++i;
  }
}

// A map written as an object: with every key valid UTF-8, the same keys in
// the same (byte) order; otherwise bad keys may fold together.
template <typename Map, typename CheckValue>
void checkMap(const json::value& written, const Map& map, std::string_view what,
              CheckValue checkValue) {
  check(written.is_object(), what, "map is an object");
  const json::object& object = written.as_object();
  bool allValid = true;
  for (const auto& [key, value] : map) allValid = allValid && validUtf8(key);
  // Map and object are walked side by side here, and the equal sizes keep the object's iterator
  // from running past its end.
  if (allValid) {
    check(object.size() == map.size(), what, "one member per map entry");
    auto it = object.begin();
    for (const auto& [key, value] : map) {
      check(it->key() == key, what, "keys unchanged and in byte order");
      checkValue(it->value(), value);
      ++it;
    }
    return;
  }
  // Two bad keys can turn into the same replacement text and become one member, so the object may
  // be smaller than the map but not larger: three entries of which two fold together leave two
  // members.
  check(object.size() <= map.size(), what, "no member without a map entry");
  for (const auto& [key, value] : map) {
    // A valid key that itself contains U+FFFD may equal the written form of a bad key, and the
    // member would then hold the other entry's value, so it is skipped as well.
    if (!validUtf8(key) || key.find(replacementChar) != std::string::npos) continue;
    const json::value* found = object.if_contains(key);
    check(found != nullptr, what, "a valid key is kept");
    checkValue(*found, value);
  }
}

void checkNonNegative(const Totals& totals, std::string_view what) {
  check(totals.Entrances.Total >= 0 && totals.Entrances.Undiscovered >= 0 &&
            totals.Checks.Total >= 0 && totals.Checks.Undiscovered >= 0,
        what, "no counter is negative");
}

// Tests the scenes one at a time while adding up their counters, then compares the sums with the
// run's totals. checkReport calls it for NoSpoiler and Spoiler, so the else branches stand for
// Spoiler.
void checkReaderRelations(const Save& report, ReportKind kind) {
  check(report.Scenes.size() == 66, "the report has 66 scenes");
  check(report.Scene.empty() || report.Scenes.count(report.Scene) == 1,
        "the current scene is empty or one of the report's scenes");
  checkNonNegative(report.Totals, "report");
  Totals sum;
  for (const auto& [name, scene] : report.Scenes) {
    checkNonNegative(scene.Totals, name);
    sum.Entrances.Total += scene.Totals.Entrances.Total;
    sum.Entrances.Undiscovered += scene.Totals.Entrances.Undiscovered;
    sum.Checks.Total += scene.Totals.Checks.Total;
    sum.Checks.Undiscovered += scene.Totals.Checks.Undiscovered;
    std::int64_t unentered = 0;
    for (const auto& [door, destination] : scene.Entrances) unentered += destination.empty();
    // Every door listed with "" is one counted as undiscovered, and every
    // listed door added at least one to the scene's total (nospoiler: the
    // entered ones only).
    check(unentered == scene.Totals.Entrances.Undiscovered,
          "a scene's undiscovered count is its doors listed with \"\"");
    std::int64_t listed = static_cast<std::int64_t>(scene.Entrances.size());
    if (kind == ReportKind::NoSpoiler) {
      // Doors with an empty destination are taken off first: with 5 doors listed and 2 of them
      // unentered, Total must be at least 3.
      check(listed - unentered <= scene.Totals.Entrances.Total,
            "each entered door listed added to its scene's total");
      check(scene.Checks.empty() && scene.Totals.Checks.Total == 0 &&
                scene.Totals.Checks.Undiscovered == 0,
            "the spoiler-less report has no checks");
    } else {
      check(scene.Totals.Entrances.Undiscovered <= scene.Totals.Entrances.Total,
            "a scene's entrance Undiscovered never exceeds its Total");
      check(listed <= scene.Totals.Entrances.Total, "each listed door added to its scene's total");
      check(scene.Totals.Checks.Undiscovered <= scene.Totals.Checks.Total,
            "a scene's check Undiscovered never exceeds its Total");
      std::int64_t notFound = 0;
      for (const auto& [checkName, found] : scene.Checks) notFound += !found;
      check(static_cast<std::int64_t>(scene.Checks.size()) <= scene.Totals.Checks.Total,
            "each listed check added to its scene's total");
      // This is not an equality: it leaves room for checks that are counted as undiscovered but
      // not listed.
      check(notFound <= scene.Totals.Checks.Undiscovered,
            "each check listed as not found is counted as undiscovered");
    }
  }
  check(sum.Entrances.Undiscovered == report.Totals.Entrances.Undiscovered,
        "the run's entrance Undiscovered is the sum over the scenes");
  check(report.Totals.Entrances.Undiscovered <= doorCount(),
        "no more undiscovered doors than the tables hold");
  if (kind == ReportKind::NoSpoiler) {
    check(sum.Entrances.Total == report.Totals.Entrances.Total,
          "the run's entrance Total is the sum over the scenes");
    check(report.Totals.Checks.Total == 0 && report.Totals.Checks.Undiscovered == 0 &&
              report.Debug.SpoilerSeed.empty(),
          "the spoiler-less report has no checks and no spoiler seed");
  } else {
    check(sum.Checks.Total == report.Totals.Checks.Total &&
              sum.Checks.Undiscovered == report.Totals.Checks.Undiscovered,
          "the run's check counters are the sums over the scenes");
    // For this kind the entrance Total is tested for evenness, while its sum over the scenes is
    // compared for NoSpoiler alone.
    check(report.Totals.Entrances.Total % 2 == 0,
          "the run's entrance Total counts both ends of each pair");
  }
}

}  // namespace

std::string compactJson(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool inString = false;
  bool escaped = false;
  for (char c : text) {
    if (inString) {
      out += c;
      // The flag keeps a quote after a backslash from ending the string, so blanks behind it are
      // still copied. After two backslashes the flag is clear again, and the next quote does close
      // the string.
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
      out += c;
    } else if (!isBlank(c)) {
      out += c;
    }
  }
  return out;
}

// The returned value allocates from `storage`, so a resource passed by address must outlive it.
json::value parseJson(std::string_view text, std::string_view what, json::storage_ptr storage) {
  boost::system::error_code ec;
  json::value value = json::parse(text, ec, std::move(storage));
  // The message is joined after a failure only, which spares a string for each successful parse.
  if (ec) check(false, what, "not valid JSON (" + ec.message() + ")");
  return value;
}

void checkJsonBody(std::string_view body, std::string_view compact) {
  // The size test protects the index size() - 2. A second line feed at the end fails as a blank
  // before the last byte.
  check(body.size() >= 2 && body.back() == '\n' && !isBlank(body[body.size() - 2]),
        "a JSON body ends with its last token and one line feed");
  std::string_view content = body.substr(0, body.size() - 1);
  // One arena per parse: the checks run millions of times, and a node-by-node
  // allocation of every parsed value would dominate their cost.
  json::monotonic_resource arena(parseArena(Arena::Body), parseArenaBytes);
  // The value is dropped at once, as the question is whether the text is accepted. It needs the
  // Body half because checkReport still holds its own value in the Report half.
  parseJson(content, "JSON body", &arena);
  // Content equal to `compact` needs no further test; anything else has to be the indented layout.
  if (content != compact) {
    check(compactJson(content) == compact, "the indented form re-compacts to the compact form");
    checkIndentedLayout(content);
  }
}

bool validUtf8(std::string_view text) {
  std::size_t i = 0;
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  while (i < text.size()) {
    unsigned char c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t need;
    // These bounds apply to the second byte alone, where overlong forms, surrogates and too large
    // values show; later bytes take the full range 0x80 to 0xBF.
    unsigned char lo = 0x80, hi = 0xBF;
    // C0 and C1 could only start overlong forms and 80 to BF are continuation bytes, so as lead
    // bytes they end in the rejection below, as do F5 and above.
    if (c >= 0xC2 && c <= 0xDF) {
      need = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      need = 2;
      if (c == 0xE0) lo = 0xA0;   // overlong
      if (c == 0xED) hi = 0x9F;   // surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      need = 3;
      if (c == 0xF0) lo = 0x90;   // overlong
      if (c == 0xF4) hi = 0x8F;   // above U+10FFFF
    } else {
      return false;
    }
    // The last byte needed sits at i + need. For the two bytes E2 82, need is 2 and 0 + 2 >= 2, so
    // the cut-off sequence is rejected before s is read past its end.
    if (i + need >= text.size()) return false;
    if (s[i + 1] < lo || s[i + 1] > hi) return false;
    for (std::size_t k = 2; k <= need; ++k) {
      if (s[i + k] < 0x80 || s[i + k] > 0xBF) return false;
    }
    i += need + 1;
  }
  return true;
}

void checkString(const json::value& written, std::string_view original, std::string_view what) {
  check(written.is_string(), what, "is a string");
  std::string_view text = written.as_string();
  if (validUtf8(original)) {
    check(text == original, what, "valid UTF-8 reads back unchanged");
  } else {
    check(text != original && text.find(replacementChar) != std::string_view::npos,
          what, "bad UTF-8 reads back with U+FFFD");
  }
}

std::int64_t doorCount() {
  // Summed on the first call and kept, as checkReaderRelations asks for it with each report.
  static const std::int64_t count = [] {
    std::int64_t n = 0;
    for (const auto& [scene, doors] : allDoors) n += static_cast<std::int64_t>(doors.size());
    return n;
  }();
  return count;
}

std::string checkReport(const Save& report, ReportKind kind) {
  std::string compact;
  appendReportJson(compact, report);
  check(compactJson(compact) == compact, "the compact form has no white space between tokens");
  for (char c : compact) {
    // The cast matters where char is signed: bytes from 0x80 up would be negative and fail the
    // comparison, though UTF-8 text may hold them.
    check(c != '<' && c != '>' && c != '&' && static_cast<unsigned char>(c) >= 0x20,
          "the report's JSON escapes <, >, & and control bytes");
  }
  // Declared before `value` so that it is destroyed after it.
  json::monotonic_resource arena(parseArena(Arena::Report), parseArenaBytes);
  json::value value = parseJson(compact, "report JSON", &arena);

  std::string body = compact;
  body += '\n';
  std::string indented;
  indented.reserve(body.size() * 2);
  appendIndented(indented, body);
  // The outermost object has members, so the layout must add line breaks. Identical text would
  // also send checkJsonBody down its compact path and skip the layout rules.
  check(indented != body, "the indented form differs from the compact form");
  // Re-compacting to the same text implies the same value; checkJsonBody
  // also parses the indented form and checks its layout.
  checkJsonBody(indented, compact);

  check(value.is_object(), "the report is an object");
  const json::object& top = value.as_object();
  // With the member names confirmed here, the at() calls on `top` cannot fail for a missing key.
  checkMemberOrder(top, {"Debug", "Totals", "Scene", "Scenes"}, "report");
  const json::value& debug = top.at("Debug");
  check(debug.is_object(), "Debug is an object");
  checkMemberOrder(debug.as_object(),
                   {"Name", "Seed", "SpoilerSeed", "Archipelago", "Randomized", "HexQuest",
                    "EntranceRando", "FixedShops"},
                   "Debug");
  checkString(debug.at("Name"), report.Debug.Name, "Debug.Name");
  checkString(debug.at("Seed"), report.Debug.Seed, "Debug.Seed");
  checkString(debug.at("SpoilerSeed"), report.Debug.SpoilerSeed, "Debug.SpoilerSeed");
  auto flag = [&](const char* name, bool expected) {
    const json::value& v = debug.at(name);
    check(v.is_bool() && v.as_bool() == expected, name, "a Debug flag reads back");
  };
  flag("Archipelago", report.Debug.Archipelago);
  flag("Randomized", report.Debug.Randomized);
  flag("HexQuest", report.Debug.HexQuest);
  flag("EntranceRando", report.Debug.EntranceRando);
  flag("FixedShops", report.Debug.FixedShops);
  checkTotals(top.at("Totals"), report.Totals, "report");
  checkString(top.at("Scene"), report.Scene, "Scene");
  // The maps nest: the outer lambda checks one scene and calls checkMap again for its Checks and
  // Entrances.
  checkMap(top.at("Scenes"), report.Scenes, "Scenes",
           [](const json::value& written, const Scene& scene) {
             check(written.is_object(), "a scene is an object");
             checkMemberOrder(written.as_object(), {"Totals", "Checks", "Entrances"}, "scene");
             checkTotals(written.at("Totals"), scene.Totals, "scene");
             checkMap(written.at("Checks"), scene.Checks, "Checks",
                      [](const json::value& v, bool found) {
                        check(v.is_bool() && v.as_bool() == found, "a check's flag reads back");
                      });
             checkMap(written.at("Entrances"), scene.Entrances, "Entrances",
                      [](const json::value& v, std::string_view destination) {
                        checkString(v, destination, "a door's destination");
                      });
           });

  // A report of kind Written carries no promise about how its counters relate, so the JSON round
  // trip is all that is tested.
  if (kind != ReportKind::Written) checkReaderRelations(report, kind);
  return compact;
}

}  // namespace waymarrow::fuzz
