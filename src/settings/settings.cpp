#include "settings/settings.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <boost/json/basic_parser_impl.hpp>

#include "text/utf8.h"

namespace waymarrow {

namespace {

constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view utf16LittleEndianMark = "\xFF\xFE";
constexpr std::string_view utf16BigEndianMark = "\xFE\xFF";

// Whether `key` equals the ASCII `name` under Unicode simple case folding.
// Among all runes only U+017F (long s) and U+212A (Kelvin sign) fold onto
// ASCII letters, onto s and k.
bool equalFold(std::string_view key, std::string_view name) {
  for (char c : name) {
    if (key.empty()) return false;
    const Utf8Rune r = firstRune(key);
    key.remove_prefix(r.size);
    const char32_t lower = static_cast<char32_t>(
        c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    char32_t folded = r.value;
    if (folded >= U'A' && folded <= U'Z') folded = folded - U'A' + U'a';
    if (folded == 0x017F) folded = U's';
    if (folded == 0x212A) folded = U'k';
    if (folded != lower) return false;
  }
  return key.empty();
}

enum class Field { None, SaveFolder, SpoilerLocation };

Field fieldFor(std::string_view key) {
  if (key == saveFolderKey) return Field::SaveFolder;
  if (key == spoilerLocationKey) return Field::SpoilerLocation;
  if (equalFold(key, saveFolderKey)) return Field::SaveFolder;
  if (equalFold(key, spoilerLocationKey)) return Field::SpoilerLocation;
  return Field::None;
}

constexpr char asciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The edits (a byte put in, taken out, changed, or two neighbours swapped)
// that turn `key` into `name`, ASCII letter case aside, as keys match in
// any case. Three rows of the table are kept, each as long as `name`, one
// of the two short keys.
std::size_t editDistance(std::string_view key, std::string_view name) {
  std::vector<std::size_t> before(name.size() + 1), previous(name.size() + 1),
      current(name.size() + 1);
  for (std::size_t j = 0; j <= name.size(); ++j) previous[j] = j;
  for (std::size_t i = 1; i <= key.size(); ++i) {
    current[0] = i;
    for (std::size_t j = 1; j <= name.size(); ++j) {
      const bool same = asciiLower(key[i - 1]) == asciiLower(name[j - 1]);
      current[j] =
          std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + (same ? 0 : 1)});
      if (i > 1 && j > 1 && asciiLower(key[i - 1]) == asciiLower(name[j - 2]) &&
          asciiLower(key[i - 2]) == asciiLower(name[j - 1]))
        current[j] = std::min(current[j], before[j - 2] + 1);
    }
    std::swap(before, previous);
    std::swap(previous, current);
  }
  return previous[name.size()];
}

// Whether `part` stands somewhere in `name`, ASCII letter case aside.
bool holdsFolded(std::string_view name, std::string_view part) {
  for (std::size_t at = 0; at + part.size() <= name.size(); ++at) {
    std::size_t i = 0;
    while (i < part.size() && asciiLower(name[at + i]) == asciiLower(part[i])) ++i;
    if (i == part.size()) return true;
  }
  return false;
}

// A member whose key is neither setting, most likely one of them misspelt
// or cut short ("spoilerLog", "spoiler"): said with the setting it
// resembles most, the one that holds it as written if any, else the one
// fewest edits away.
SettingsProblem unknownKey(const std::string& key) {
  const bool inFolder = !key.empty() && holdsFolded(saveFolderKey, key);
  const bool inLocation = !key.empty() && holdsFolded(spoilerLocationKey, key);
  const bool folder = inFolder != inLocation
                          ? inFolder
                          : editDistance(key, saveFolderKey) <=
                                editDistance(key, spoilerLocationKey);
  return {SettingsProblem::Kind::UnknownKey,
          folder ? "Ignoring unknown setting: did you mean saveFolder?"
                 : "Ignoring unknown setting: did you mean spoilerLocation?",
          key,
          {}};
}

// Parser events for the settings object. Members of the outermost object
// are applied in the order they appear, so a later member wins even when an
// earlier one spells the key in another case. Nothing is committed until the
// whole first value has been read without error.
struct SettingsHandler {
  using error_code = boost::json::error_code;
  using string_view = boost::json::string_view;
  static constexpr std::size_t max_array_size = static_cast<std::size_t>(-1);
  static constexpr std::size_t max_object_size = static_cast<std::size_t>(-1);
  static constexpr std::size_t max_string_size = static_cast<std::size_t>(-1);
  static constexpr std::size_t max_key_size = static_cast<std::size_t>(-1);

  Settings settings;
  // Members of the wrong type and unknown keys, in the file's order, the
  // first memberProblemLimit of them; how many more there were.
  std::vector<SettingsProblem> memberProblems;
  std::size_t unlistedMemberProblems = 0;
  // Whether the string that set the field held bytes that are not UTF-8.
  bool saveFolderNotUtf8 = false;
  bool spoilerLocationNotUtf8 = false;
  std::string_view firstType;  // the type of the first value, once seen

  bool on_document_begin(error_code&) { return true; }
  bool on_document_end(error_code&) { return true; }
  bool on_array_begin(error_code&) {
    beginValue("array");
    ++depth_;
    return true;
  }
  bool on_array_end(std::size_t, error_code&) {
    --depth_;
    return true;
  }
  bool on_object_begin(error_code&) {
    beginValue("object");
    ++depth_;
    return true;
  }
  bool on_object_end(std::size_t, error_code&) {
    --depth_;
    return true;
  }
  bool on_key_part(string_view s, std::size_t, error_code&) {
    keyPart(s);
    return true;
  }
  bool on_key(string_view s, std::size_t, error_code&) {
    keyPart(s);
    inKey_ = false;
    if (depth_ == 1) {
      replaceInvalidUtf8(key_);
      field_ = fieldFor(key_);
      if (field_ == Field::None && roomForMemberProblem())
        memberProblems.push_back(unknownKey(key_));
    }
    return true;
  }
  bool on_string_part(string_view s, std::size_t, error_code&) {
    stringPart(s);
    return true;
  }
  bool on_string(string_view s, std::size_t, error_code&) {
    stringPart(s);
    inString_ = false;
    if (takesString()) {
      const bool saveFolder = field_ == Field::SaveFolder;
      (saveFolder ? saveFolderNotUtf8 : spoilerLocationNotUtf8) = replaceInvalidUtf8(text_) != 0;
      (saveFolder ? settings.SaveLocation : settings.SpoilerLocation) = std::move(text_);
    }
    return true;
  }
  bool on_number_part(string_view, error_code&) {
    numberPart();
    return true;
  }
  bool on_int64(std::int64_t, string_view, error_code&) {
    numberEnd();
    return true;
  }
  bool on_uint64(std::uint64_t, string_view, error_code&) {
    numberEnd();
    return true;
  }
  bool on_double(double, string_view, error_code&) {
    numberEnd();
    return true;
  }
  bool on_bool(bool, error_code&) {
    beginValue("boolean");
    return true;
  }
  bool on_null(error_code&) {
    beginValue("null");
    return true;
  }
  bool on_comment_part(string_view, error_code&) { return true; }
  bool on_comment(string_view, error_code&) { return true; }

 private:
  int depth_ = 0;         // how many objects and arrays are open
  std::string key_;       // the current member's key, outermost object only
  std::string text_;      // the current member's string value
  Field field_ = Field::None;
  bool inKey_ = false;    // keys, strings and numbers may arrive in parts
  bool inString_ = false;
  bool inNumber_ = false;

  // A value of the outermost object that names one of the fields.
  bool takesString() const { return depth_ == 1 && field_ != Field::None; }

  // Called once at the start of every value with its JSON type.
  void beginValue(std::string_view type) {
    if (firstType.empty()) firstType = type;
    if (!takesString() || type == "string" || type == "null") return;
    if (roomForMemberProblem())
      memberProblems.push_back({SettingsProblem::Kind::WrongType,
                                "Ignoring setting of the wrong type",
                                key_,
                                {{"type", std::string(type)}}});
  }
  // A file of a million stray members is told in a few lines; the rest
  // are only counted.
  bool roomForMemberProblem() {
    if (memberProblems.size() < memberProblemLimit) return true;
    ++unlistedMemberProblems;
    return false;
  }
  void keyPart(string_view s) {
    if (depth_ != 1) return;
    if (!inKey_) key_.clear();
    inKey_ = true;
    key_.append(s.data(), s.size());
  }
  void stringPart(string_view s) {
    if (!inString_) {
      beginValue("string");
      text_.clear();
    }
    inString_ = true;
    if (takesString()) text_.append(s.data(), s.size());
  }
  void numberPart() {
    if (!inNumber_) beginValue("number");
    inNumber_ = true;
  }
  void numberEnd() {
    numberPart();
    inNumber_ = false;
  }
};

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of the escape "\uXXXX" at `at`, or -1 when none stands there.
long escapedUnit(std::string_view text, std::size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
  long unit = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    const int digit = hexDigit(text[i]);
    if (digit < 0) return -1;
    unit = unit * 16 + digit;
  }
  return unit;
}

constexpr bool isSurrogate(long unit) { return unit >= 0xD800 && unit <= 0xDFFF; }
constexpr bool isHighSurrogate(long unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
constexpr bool isLowSurrogate(long unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// A \u escape of a UTF-16 surrogate that is not half of a pair is valid JSON,
// but the parser refuses it; it is rewritten as \ufffd, the replacement
// character, as other JSON decoders read it. The escape keeps its six bytes,
// so positions in the text stay where they were.
void replaceLoneSurrogates(std::string& text) {
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      inString = !inString;
    } else if (inString && c == '\\') {
      const long unit = escapedUnit(text, i);
      if (!isSurrogate(unit)) {
        ++i;  // the escaped character, so that \" and \\ are passed over
      } else if (isHighSurrogate(unit) && isLowSurrogate(escapedUnit(text, i + 6))) {
        i += 11;
      } else {
        text.replace(i + 2, 4, "fffd");
        i += 5;
      }
    }
  }
}

// 1-based line and column of byte `offset`; the column counts characters.
std::pair<long, long> lineAndColumn(std::string_view text, std::size_t offset) {
  long line = 1, column = 1;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b == '\n') {
      ++line;
      column = 1;
    } else if ((b & 0xC0) != 0x80) {
      ++column;
    }
  }
  return {line, column};
}

// Whether the backslashes that end at text[end - 1] are an odd run, so that
// the last of them opens an escape.
bool oddBackslashRun(std::string_view text, std::size_t end) {
  std::size_t run = 0;
  while (run < end && text[end - 1 - run] == '\\') ++run;
  return run % 2 == 1;
}

// Whether the text stops being JSON at `offset` because of a single
// backslash: one that opens no escape ("C:\Games"), or a \u escape cut short
// by a letter that is no hex digit ("C:\users", "C:\ubisoft"), where the
// parser stops somewhere after the "\u" and before a fourth hex digit.
bool stopsAtSingleBackslash(std::string_view text, std::size_t offset) {
  if (offset > text.size()) return false;
  if (oddBackslashRun(text, offset)) return true;
  std::size_t at = offset;
  while (at > 0 && offset - at < 3 && hexDigit(text[at - 1]) >= 0) --at;
  return at > 0 && text[at - 1] == 'u' && oddBackslashRun(text, at - 1);
}

// The '}' or ']' at `offset` when only white space stands between it and
// a comma before it; else '\0'.
char closesAfterComma(std::string_view text, std::size_t offset) {
  if (offset >= text.size() || (text[offset] != '}' && text[offset] != ']')) return '\0';
  std::size_t at = offset;
  while (at > 0 && std::string_view(" \t\r\n").find(text[at - 1]) != std::string_view::npos) --at;
  return at > 0 && text[at - 1] == ',' ? text[offset] : '\0';
}

SettingsProblem malformed(std::string_view message, std::string detail, std::string_view text,
                          std::size_t offset) {
  const auto [line, column] = lineAndColumn(text, offset);
  return {SettingsProblem::Kind::Malformed,
          std::string(message),
          "",
          {{"error", std::move(detail)}, {"line", line}, {"column", column}}};
}

SettingsProblem notUtf8(std::string_view key, const std::string& path) {
  return {SettingsProblem::Kind::NotUtf8,
          "Setting is not UTF-8: save settings.json as UTF-8 (each byte that is not UTF-8 "
          "reads as U+FFFD)",
          std::string(key),
          {{"path", path}}};
}

SettingsProblem keyProblem(SettingsProblem::Kind kind, std::string_view message,
                           std::string_view key) {
  return {kind, std::string(message), std::string(key), {}};
}

}  // namespace

DecodedSettings decodeSettings(std::string_view original) {
  std::string repaired(original);
  replaceLoneSurrogates(repaired);
  const std::string_view text = repaired;

  boost::json::parse_options options;
  options.allow_invalid_utf8 = true;
  options.max_depth = settingsDepthLimit;
  boost::json::basic_parser<SettingsHandler> parser(options);
  boost::json::error_code ec;
  // `more` is false: the text is all there is. The parser stops after the
  // first complete value, so whatever follows it is never looked at.
  const std::size_t used = parser.write_some(false, text.data(), text.size(), ec);

  DecodedSettings result;
  if (ec == boost::json::error::too_deep) {
    result.problems.push_back(malformed("Could not read settings.json: nested too deeply",
                                        "more than " + std::to_string(settingsDepthLimit) +
                                            " arrays and objects inside one another",
                                        text, used));
    result.refused = true;
    return result;
  }
  if (ec) {
    std::string detail = ec.message();
    // The usual cause: a Windows path pasted with single backslashes.
    if (stopsAtSingleBackslash(text, used)) detail += "; write each backslash in a path as \\\\";
    if (text.starts_with(byteOrderMark))
      detail += "; the file starts with a byte-order mark: save it as UTF-8 without one";
    // Notepad's "Unicode": every other byte is a NUL, and the mark is the
    // first thing the parser meets.
    if (text.starts_with(utf16LittleEndianMark) || text.starts_with(utf16BigEndianMark))
      detail += "; the file is UTF-16: save it as UTF-8";
    // JavaScript and many editors allow a comma after the last member; JSON
    // does not.
    if (const char closing = closesAfterComma(text, used)) {
      detail += closing == '}' ? "; remove the comma before the closing brace"
                               : "; remove the comma before the closing bracket";
    }
    result.problems.push_back(
        malformed("Could not read settings.json: not valid JSON", std::move(detail), text, used));
    result.refused = true;
    return result;
  }
  SettingsHandler& h = parser.handler();
  if (h.firstType != "object") {
    result.problems.push_back({SettingsProblem::Kind::NotAnObject,
                               "Could not read settings.json: not a JSON object",
                               "",
                               {{"type", std::string(h.firstType)}}});
    result.refused = true;
    return result;
  }
  result.settings = std::move(h.settings);
  result.problems = std::move(h.memberProblems);
  if (h.unlistedMemberProblems > 0)
    result.problems.push_back({SettingsProblem::Kind::MoreMemberProblems,
                               "More members of settings.json are ignored, not listed here",
                               "",
                               {{"count", static_cast<std::int64_t>(h.unlistedMemberProblems)}}});
  if (h.saveFolderNotUtf8)
    result.problems.push_back(notUtf8(saveFolderKey, result.settings.SaveLocation));
  if (h.spoilerLocationNotUtf8)
    result.problems.push_back(notUtf8(spoilerLocationKey, result.settings.SpoilerLocation));
  return result;
}

std::vector<SettingsProblem> pathProblems(const Settings& settings) {
  std::vector<SettingsProblem> problems;
  const auto check = [&problems](std::string_view key, const std::string& path) {
    if (path.empty()) {
      problems.push_back(keyProblem(SettingsProblem::Kind::EmptyPath,
                                    "Empty setting: requests that use it fail until it is set",
                                    key));
    } else if (std::any_of(path.begin(), path.end(), [](char c) {
                 return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
               })) {
      problems.push_back(
          keyProblem(SettingsProblem::Kind::ControlCharacter,
                     "Setting holds a control character: write each backslash in a path as \\\\",
                     key));
    }
  };
  check(saveFolderKey, settings.SaveLocation);
  check(spoilerLocationKey, settings.SpoilerLocation);
  return problems;
}

}  // namespace waymarrow
