#include "settings/settings.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <boost/json/basic_parser_impl.hpp>

#include "log/logger.h"
#include "platform/platform.h"
#include "service_name.h"
#include "settings/path_checks.h"
#include "text/utf8.h"

namespace waymarrow {

const std::string_view settingsTemplate =
    "{\n\t\"saveFolder\": \"\",\n\t\"spoilerLocation\": \"\"\n}";

namespace {

constexpr std::string_view settingsPath = "settings.json";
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
    wrongTypes.push_back({SettingsProblem::Kind::WrongType,
                          "Ignoring setting of the wrong type",
                          {{"key", key_}, {"type", std::string(type)}}});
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

SettingsProblem malformed(std::string_view message, std::string detail, std::string_view text,
                          std::size_t offset) {
  const auto [line, column] = lineAndColumn(text, offset);
  return {SettingsProblem::Kind::Malformed,
          std::string(message),
          {{"error", std::move(detail)}, {"line", line}, {"column", column}}};
}

SettingsProblem notUtf8(std::string_view key, const std::string& path) {
  return {SettingsProblem::Kind::NotUtf8,
          "Setting is not UTF-8: save settings.json as UTF-8 (each byte that is not UTF-8 "
          "reads as U+FFFD)",
          {{"key", std::string(key)}, {"path", path}}};
}

SettingsProblem keyProblem(SettingsProblem::Kind kind, std::string_view message,
                           std::string_view key) {
  return {kind, std::string(message), {{"key", std::string(key)}}};
}

// Logs the problem as a warning with its own fields.
void warnAbout(const SettingsProblem& problem) {
  std::vector<LogField> fields;
  fields.reserve(problem.fields.size());
  for (const ProblemField& field : problem.fields) {
    if (const auto* text = std::get_if<std::string>(&field.value))
      fields.push_back(strField(field.key, *text));
    else
      fields.push_back(intField(field.key, std::get<std::int64_t>(field.value)));
  }
  logger.warn(problem.message, fields);
}

// Whether one of `problems` is about the text of the path set by `key`.
bool pathWarned(const std::vector<SettingsProblem>& problems, std::string_view key) {
  using Kind = SettingsProblem::Kind;
  return std::any_of(problems.begin(), problems.end(), [key](const SettingsProblem& p) {
    if (p.kind != Kind::EmptyPath && p.kind != Kind::ControlCharacter && p.kind != Kind::NotUtf8)
      return false;
    const std::string* named = std::get_if<std::string>(&p.fields.front().value);
    return named != nullptr && *named == key;
  });
}

// Writes the template into the working folder (the folder the service was
// started from, not always the program's) and ends the process, saying
// where the template went or why there is none.
[[noreturn]] void writeTemplateAndExit(const std::string& path) {
  // Never writable by others, even under a umask of 000.
  const int writeError = platform::writeFileWithMode(path, settingsTemplate, 0755);
  const platform::FolderPath folder = platform::workingFolder();
  const std::string_view where = folder.errorNumber == 0 ? std::string_view(folder.path) : ".";
  // On a terminal the stop reads as what to do next; in JSON the entries
  // stay the log's.
  if (writeError == 0) {
    const std::string_view editor = platform::plainTextEditor();
    const std::string words =
        "Wrote settings.json in " + std::string(where) + ". Open it in a text editor" +
        (editor.empty() ? std::string() : " (" + std::string(editor) + " will do)") +
        ", fill in saveFolder and spoilerLocation, then start " + std::string(serviceName) + " again.";
    logger.info("Wrote a settings.json template: fill in the two paths and start again",
                {strField("folder", where)}, notOnTerminal);
    logger.fatal("Expected 'settings.json' in same directory. Creating template...", {},
                 OnTerminal{words});
  }
  const std::string errorText = platform::errorText(writeError);
  const std::string words = "Could not write settings.json in " + std::string(where) + " (" +
                            errorText + "). Write it there yourself, or start " +
                            std::string(serviceName) + " from a folder it may write to.";
  logger.warn("Could not write a settings.json template: write settings.json into this folder "
              "yourself, or start the service from a folder it may write to",
              {strField("folder", where), errorField(errorText)}, notOnTerminal);
  logger.fatal("Expected 'settings.json' in same directory", {}, OnTerminal{words});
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
    result.problems.push_back(
        malformed("Could not read settings.json: not valid JSON", std::move(detail), text, used));
    return result;
  }
  SettingsHandler& h = parser.handler();
  if (h.firstType != "object") {
    result.problems.push_back({SettingsProblem::Kind::NotAnObject,
                               "Could not read settings.json: not a JSON object",
                               {{"type", std::string(h.firstType)}}});
    return result;
  }
  result.settings = std::move(h.settings);
  result.problems = std::move(h.wrongTypes);
  if (h.saveFolderNotUtf8)
    result.problems.push_back(notUtf8("saveFolder", result.settings.SaveLocation));
  if (h.spoilerLocationNotUtf8)
    result.problems.push_back(notUtf8("spoilerLocation", result.settings.SpoilerLocation));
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
  check("saveFolder", settings.SaveLocation);
  check("spoilerLocation", settings.SpoilerLocation);
  return problems;
}

Settings loadSettings() {
  const std::string path(settingsPath);
  platform::FileContent content;
  try {
    content = platform::readWholeFile(path);
  } catch (const platform::IoError& failure) {
    // The file is there but unreadable: leave the user's file alone.
    if (!platform::isNotFoundError(failure.errorNumber()))
      logger.fatal("Cannot open 'settings.json'", {errorField(failure.what())});
    writeTemplateAndExit(path);
  }

  DecodedSettings decoded = decodeSettings(content.view());
  for (SettingsProblem& p : pathProblems(decoded.settings))
    decoded.problems.push_back(std::move(p));
  for (const SettingsProblem& p : decoded.problems) warnAbout(p);

  // A path already warned about is not looked for on disk: that warning
  // says what to fix, and the path as read would only be missing.
  if (!pathWarned(decoded.problems, "saveFolder"))
    if (const auto p = saveFolderProblem(decoded.settings.SaveLocation)) warnAbout(*p);
  if (!pathWarned(decoded.problems, "spoilerLocation"))
    if (const auto p = spoilerLocationProblem(decoded.settings.SpoilerLocation)) warnAbout(*p);
  return std::move(decoded.settings);
}

}  // namespace waymarrow
