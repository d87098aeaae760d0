#pragma once
// The service's configuration, read once at start-up from settings.json in the
// working directory.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace waymarrow {

struct Settings {
  std::string SaveLocation;     // "saveFolder"
  std::string SpoilerLocation;  // "spoilerLocation"
};

// What decoding a settings text gave: the fields it set, and one line for each
// problem worth telling the user (malformed JSON with line and column, a first
// value that is no object, a member of the wrong type).
struct SettingsProblem {
  enum class Kind { Malformed, NotAnObject, WrongType, EmptyPath, ControlCharacter };
  Kind kind = Kind::Malformed;
  std::string message;       // the log message
  std::string detail;        // the "error" field, for malformed JSON
  long line = 0;             // 1-based, for malformed JSON; 0 otherwise
  long column = 0;           // 1-based, in characters
  std::string key;           // for a member of the wrong type, as decoded;
                             // for a path, the setting's own key
  std::string type;          // the JSON type found where a string or an
                             // object was expected ("number", "array", ...)
};
struct DecodedSettings {
  Settings settings;
  std::vector<SettingsProblem> problems;
};

// How deep arrays and objects may nest in settings.json; a deeper file is
// refused as a whole.
inline constexpr std::size_t settingsDepthLimit = 10000;

// Decodes the first JSON value of `text`; whatever follows it is not looked at.
// A \u escape of a lone UTF-16 surrogate reads as U+FFFD.
DecodedSettings decodeSettings(std::string_view text);

// What is plainly wrong with the paths as set, one problem per setting: an
// empty path, which no request that uses it can open, or a control character,
// which is how a single-backslash Windows path reads when its backslashes
// happen to form escapes ("C:\temp" holds a tab).
std::vector<SettingsProblem> pathProblems(const Settings& settings);

// The 45-byte template written when settings.json is missing.
extern const std::string_view settingsTemplate;

// Reads ./settings.json. When it is missing, writes the template, logs the
// fatal entry and ends the process with status 1; when it exists but cannot be
// read, logs a fatal entry saying so (the file is left alone). Problems in the
// content are logged as warnings and the fields they affect stay empty; then
// each path problem is logged as a warning.
Settings loadSettings();

}  // namespace waymarrow
