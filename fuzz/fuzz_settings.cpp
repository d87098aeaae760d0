// Settings decoding on any bytes. decodeSettings must never throw, and a
// field may only ever come from a string member of the first JSON value
// when that value is an object: its key "saveFolder" or "spoilerLocation"
// (letter case aside), the later member winning, null and other types
// leaving the field alone, and nothing set at all when the first value is
// malformed or no object; any other key of that object is reported as
// unknown. The expectation comes from Boost.JSON's event parser, which sees
// every member in order, duplicates included.
#include <boost/json/basic_parser_impl.hpp>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "property.h"
#include "report_checks.h"
#include "settings/settings.h"

using namespace waymarrow;
namespace json = boost::json;
using json::error_code;
using json::string_view;

namespace {

// One member of the top-level object: its key and, for a string value, the
// decoded string.
struct Member {
  std::string key;
  bool isString = false;
  bool isNull = false;
  std::string text;
};

struct MemberCollector {
  static constexpr std::size_t max_array_size = -1;
  static constexpr std::size_t max_object_size = -1;
  static constexpr std::size_t max_string_size = -1;
  static constexpr std::size_t max_key_size = -1;

  int depth = 0;
  bool topIsObject = false;
  bool started = false;
  std::string pendingKey;
  std::string key;
  std::string text;
  std::vector<Member> members;

  // A value begins at depth 1 of the top-level object: it belongs to the
  // key just read.
  void scalar(bool isString, bool isNull) {
    if (depth == 1 && topIsObject) members.push_back({key, isString, isNull, text});
  }
  void containerBegins() {
    if (!started) {
      started = true;
    } else {
      scalar(false, false);
    }
    ++depth;
  }

  bool on_document_begin(error_code&) { return true; }
  bool on_document_end(error_code&) { return true; }
  bool on_array_begin(error_code&) {
    containerBegins();
    return true;
  }
  bool on_array_end(std::size_t, error_code&) {
    --depth;
    return true;
  }
  bool on_object_begin(error_code&) {
    if (!started) topIsObject = true;
    containerBegins();
    return true;
  }
  bool on_object_end(std::size_t, error_code&) {
    --depth;
    return true;
  }
  bool on_string_part(string_view s, std::size_t, error_code&) {
    text.append(s.data(), s.size());
    return true;
  }
  bool on_string(string_view s, std::size_t, error_code&) {
    text.append(s.data(), s.size());
    started = true;
    scalar(true, false);
    text.clear();
    return true;
  }
  bool on_key_part(string_view s, std::size_t, error_code&) {
    pendingKey.append(s.data(), s.size());
    return true;
  }
  bool on_key(string_view s, std::size_t, error_code&) {
    pendingKey.append(s.data(), s.size());
    if (depth == 1) key = pendingKey;
    pendingKey.clear();
    return true;
  }
  bool on_number_part(string_view, error_code&) { return true; }
  bool on_int64(std::int64_t, string_view, error_code&) { return other(); }
  bool on_uint64(std::uint64_t, string_view, error_code&) { return other(); }
  bool on_double(double, string_view, error_code&) { return other(); }
  bool on_bool(bool, error_code&) { return other(); }
  bool on_null(error_code&) {
    started = true;
    scalar(false, true);
    return true;
  }
  bool on_comment_part(string_view, error_code&) { return true; }
  bool on_comment(string_view, error_code&) { return true; }
  bool other() {
    started = true;
    scalar(false, false);
    return true;
  }
};

bool sameIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool asciiOnly(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// What may legitimately end up in the field named `jsonKey`.
struct Expectation {
  bool clear = true;                  // false: only "from some string member" is checked
  std::vector<std::string> allowed;   // the values the field may hold
};

Expectation expect(const std::vector<Member>& members, std::string_view jsonKey) {
  Expectation out;
  std::optional<std::string> lastAny;    // the later member wins
  std::optional<std::string> lastExact;  // or an exact key is preferred
  bool sawFolded = false;
  for (const Member& m : members) {
    // Whether letter case beyond ASCII folds (Unicode's long s to s, say)
    // is left open.
    if (!asciiOnly(m.key)) out.clear = false;
    if (!m.isString || !sameIgnoringAsciiCase(m.key, jsonKey)) continue;
    lastAny = m.text;
    if (m.key == jsonKey) {
      lastExact = m.text;
    } else {
      sawFolded = true;
    }
  }
  out.allowed.push_back(lastAny.value_or(""));
  if (lastExact && sawFolded) out.allowed.push_back(*lastExact);
  if (!out.clear) {
    out.allowed.assign(1, "");
    for (const Member& m : members) {
      if (m.isString) out.allowed.push_back(m.text);
    }
  }
  return out;
}

bool namesAField(std::string_view key) {
  return sameIgnoringAsciiCase(key, "saveFolder") || sameIgnoringAsciiCase(key, "spoilerLocation");
}

// Whether every member names a field and holds a string: nothing to report.
// (Whether a key beyond ASCII folds onto a field's is left open.)
bool cleanMembers(const std::vector<Member>& members) {
  for (const Member& m : members) {
    if (!asciiOnly(m.key) || !namesAField(m.key) || !m.isString) return false;
  }
  return true;
}

// Each unknown key reported is a key of the object that names no field.
void checkUnknownKeys(const std::vector<SettingsProblem>& problems,
                      const std::vector<Member>& members) {
  for (const SettingsProblem& p : problems) {
    if (p.kind != SettingsProblem::Kind::UnknownKey || !asciiOnly(p.key)) continue;
    fuzz::check(!namesAField(p.key), "a key that names a field is not reported as unknown");
    bool found = false;
    for (const Member& m : members) found = found || m.key == p.key;
    fuzz::check(found, "an unknown key reported is a key of the object");
  }
}

void checkField(const std::string& value, const Expectation& expected, const char* what) {
  for (const auto& allowed : expected.allowed) {
    if (value == allowed) return;
  }
  fuzz::fail(std::string(what) + (expected.clear ? ": is the later string member with its key"
                                                  : ": comes from a string member or is empty"));
}

// Whether the text holds what may be a \u escape of a UTF-16 surrogate
// (an escaped backslash before it included): a lone one stops the parser
// here but reads as U+FFFD in the settings.
bool mayHoldSurrogateEscape(std::string_view text) {
  for (std::size_t at = text.find("\\u"); at != std::string_view::npos;
       at = text.find("\\u", at + 1)) {
    if (at + 3 < text.size() && (text[at + 2] == 'd' || text[at + 2] == 'D') &&
        std::string_view("89abcdefABCDEF").find(text[at + 3]) != std::string_view::npos)
      return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  DecodedSettings decoded = decodeSettings(text);  // an exception ends the run as a crash
  const Settings& s = decoded.settings;

  // Bad UTF-8 is let through here, so that the parse stops where the JSON
  // itself goes wrong.
  json::parse_options options;
  options.max_depth = 100000;  // the settings' depth is not limited
  options.allow_invalid_utf8 = true;
  json::basic_parser<MemberCollector> parser(options);
  error_code ec;
  std::size_t used = parser.write_some(false, text.data(), text.size(), ec);
  bool wellFormed = !ec && parser.done();
  const MemberCollector& found = parser.handler();

  const bool surrogates = mayHoldSurrogateEscape(text);
  if (!fuzz::validUtf8(text.substr(0, used)) || surrogates) {
    // Whether bad UTF-8 makes the text malformed or is replaced is left
    // open, and lone surrogates are read where this parser stops at them;
    // a field is still only set from an object.
    fuzz::check((s.SaveLocation.empty() && s.SpoilerLocation.empty()) ||
                    ((wellFormed || surrogates) && found.topIsObject),
                "a field is set only from an object");
    return 0;
  }
  if (!wellFormed || !found.topIsObject) {
    fuzz::check(s.SaveLocation.empty() && s.SpoilerLocation.empty(),
                "nothing is set from malformed text or a value that is no object");
    fuzz::check(!decoded.problems.empty(), "malformed text or a non-object is reported");
    return 0;
  }
  checkUnknownKeys(decoded.problems, found.members);
  if (cleanMembers(found.members)) {
    fuzz::check(decoded.problems.empty(), "an object of string members leaves nothing to report");
  }
  checkField(s.SaveLocation, expect(found.members, "saveFolder"), "SaveLocation");
  checkField(s.SpoilerLocation, expect(found.members, "spoilerLocation"), "SpoilerLocation");
  return 0;
}
