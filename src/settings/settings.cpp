#include "settings/settings.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/json/basic_parser_impl.hpp>

#include "log/logger.h"
#include "platform/platform.h"
#include "text/utf8.h"

namespace waymarrow {

const std::string_view settingsTemplate =
    "{\n\t\"saveFolder\": \"\",\n\t\"spoilerLocation\": \"\"\n}";

namespace {

constexpr std::string_view settingsPath = "settings.json";
constexpr char32_t replacementChar = 0xFFFD;
constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

struct Rune {
  char32_t value;
  std::size_t size;
};

// The character at the start of `s` (not empty); a byte that does not begin
// a well-formed sequence reads as U+FFFD of size 1.
Rune decodeRune(std::string_view s) {
  const std::size_t length = utf8SequenceLength(s, 0);
  if (length == 0) return {replacementChar, 1};
  return {utf8CodePoint(s, 0, length), length};
}

// The parser lets invalid UTF-8 through; the decoded value carries U+FFFD
// for each byte that is not part of a valid sequence.
void replaceInvalidUtf8(std::string& s) {
  std::size_t i = 0;
  while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) ++i;
  if (i == s.size()) return;  // plain ASCII, the common case
  std::string out(s, 0, i);
  std::string_view rest(s);
  rest.remove_prefix(i);
  while (!rest.empty()) {
    const Rune r = decodeRune(rest);
    if (r.value == replacementChar && r.size == 1)
      out += "\xEF\xBF\xBD";
    else
      out.append(rest.substr(0, r.size));
    rest.remove_prefix(r.size);
  }
  s = std::move(out);
}

// Whether `key` equals the ASCII `name` under Unicode simple case folding.
// Among all runes only U+017F (long s) and U+212A (Kelvin sign) fold onto
// ASCII letters, onto s and k.
bool equalFold(std::string_view key, std::string_view name) {
  for (char c : name) {
    if (key.empty()) return false;
    const Rune r = decodeRune(key);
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
  if (key == "saveFolder") return Field::SaveFolder;
  if (key == "spoilerLocation") return Field::SpoilerLocation;
  if (equalFold(key, "saveFolder")) return Field::SaveFolder;
  if (equalFold(key, "spoilerLocation")) return Field::SpoilerLocation;
  return Field::None;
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
  std::vector<SettingsProblem> wrongTypes;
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
      replaceInvalidUtf8(text_);
      (field_ == Field::SaveFolder ? settings.SaveLocation : settings.SpoilerLocation) =
          std::move(text_);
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
    SettingsProblem p;
    p.kind = SettingsProblem::Kind::WrongType;
    p.message = "Ignoring setting of the wrong type";
    p.key = key_;
    p.type = std::string(type);
    wrongTypes.push_back(std::move(p));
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
    SettingsProblem p;
    p.kind = SettingsProblem::Kind::Malformed;
    p.message = "Could not read settings.json: nested too deeply";
    p.detail = "more than " + std::to_string(settingsDepthLimit) +
               " arrays and objects inside one another";
    std::tie(p.line, p.column) = lineAndColumn(text, used);
    result.problems.push_back(std::move(p));
    return result;
  }
  if (ec) {
    SettingsProblem p;
    p.kind = SettingsProblem::Kind::Malformed;
    p.message = "Could not read settings.json: not valid JSON";
    p.detail = ec.message();
    // The usual cause: a Windows path pasted with single backslashes. The
    // text stops being JSON right after a backslash that opens no escape
    // (an odd run of backslashes: an even one is escaped backslashes).
    std::size_t run = 0;
    while (run < used && used <= text.size() && text[used - 1 - run] == '\\') ++run;
    if (run % 2 == 1) p.detail += "; write each backslash in a path as \\\\";
    if (text.starts_with(byteOrderMark))
      p.detail += "; the file starts with a byte-order mark: save it as UTF-8 without one";
    std::tie(p.line, p.column) = lineAndColumn(text, used);
    result.problems.push_back(std::move(p));
    return result;
  }
  SettingsHandler& h = parser.handler();
  if (h.firstType != "object") {
    SettingsProblem p;
    p.kind = SettingsProblem::Kind::NotAnObject;
    p.message = "Could not read settings.json: not a JSON object";
    p.type = std::string(h.firstType);
    result.problems.push_back(std::move(p));
    return result;
  }
  result.settings = std::move(h.settings);
  result.problems = std::move(h.wrongTypes);
  return result;
}

std::vector<SettingsProblem> pathProblems(const Settings& settings) {
  std::vector<SettingsProblem> problems;
  const auto check = [&problems](std::string_view key, const std::string& path) {
    SettingsProblem p;
    p.key = std::string(key);
    if (path.empty()) {
      p.kind = SettingsProblem::Kind::EmptyPath;
      p.message = "Empty setting: requests that use it fail until it is set";
    } else if (std::any_of(path.begin(), path.end(), [](char c) {
                 return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
               })) {
      p.kind = SettingsProblem::Kind::ControlCharacter;
      p.message =
          "Setting holds a control character: write each backslash in a path as \\\\";
    } else {
      return;
    }
    problems.push_back(std::move(p));
  };
  check("saveFolder", settings.SaveLocation);
  check("spoilerLocation", settings.SpoilerLocation);
  return problems;
}

Settings loadSettings() {
  const std::string path(settingsPath);
  std::string text;
  try {
    platform::ReadOnlyFile file(path);
    char buffer[16384];
    for (;;) {
      const std::ptrdiff_t n = file.read(buffer, sizeof buffer);
      if (n == 0) break;
      if (n < 0) {
        const int reason = file.readError();
        const platform::IoError failure("read", path, reason);
        logger.fatal("Cannot open 'settings.json'", {errorField(failure.what())});
      }
      text.append(buffer, static_cast<std::size_t>(n));
    }
  } catch (const platform::IoError& failure) {
    if (!platform::isNotFoundError(failure.errorNumber())) {
      // The file is there but unreadable: leave the user's file alone.
      logger.fatal("Cannot open 'settings.json'", {errorField(failure.what())});
    }
    // Whether the template could be written is not examined: the message
    // tells the user what to do either way. Never writable by others, even
    // under a umask of 000.
    (void)platform::writeFileWithMode(path, settingsTemplate, 0755);
    logger.fatal("Expected 'settings.json' in same directory. Creating template...");
  }

  DecodedSettings decoded = decodeSettings(text);
  for (SettingsProblem& p : pathProblems(decoded.settings)) decoded.problems.push_back(std::move(p));
  for (const SettingsProblem& p : decoded.problems) {
    switch (p.kind) {
      case SettingsProblem::Kind::Malformed:
        logger.warn(p.message, {errorField(p.detail), intField("line", p.line),
                                intField("column", p.column)});
        break;
      case SettingsProblem::Kind::NotAnObject:
        logger.warn(p.message, {strField("type", p.type)});
        break;
      case SettingsProblem::Kind::WrongType:
        logger.warn(p.message, {strField("key", p.key), strField("type", p.type)});
        break;
      case SettingsProblem::Kind::EmptyPath:
      case SettingsProblem::Kind::ControlCharacter:
        logger.warn(p.message, {strField("key", p.key)});
        break;
    }
  }
  return std::move(decoded.settings);
}

}  // namespace waymarrow
