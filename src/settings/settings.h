#pragma once
// The service's configuration, read once at start-up from settings.json in the
// working directory.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace waymarrow {

struct Settings {
  std::string SaveLocation;     // "saveFolder"
  std::string SpoilerLocation;  // "spoilerLocation"
};

// One field of a problem's log entry, holding its value.
struct ProblemField {
  std::string key;
  std::variant<std::string, std::int64_t> value;
  friend bool operator==(const ProblemField&, const ProblemField&) = default;
};

// One thing worth telling the user about the settings, logged as a warning
// with its message and then its fields in order: malformed JSON (with
// "error", "line" and "column", the column counted in characters), a first
// value that is no object ("type"), a member of the wrong type ("key" as
// decoded, "type"), and what is wrong with a path ("key", the setting's own,
// and for most "path").
struct SettingsProblem {
  enum class Kind {
    Malformed,
    NotAnObject,
    WrongType,
    EmptyPath,
    ControlCharacter,
    NotUtf8,
    // What the file system says about a path at start-up.
    HomeShorthand,
    NotFound,
    NotAFolder,
    NoSave,
    NotAFile,
    Unreachable,
  };
  Kind kind = Kind::Malformed;
  std::string message;
  std::vector<ProblemField> fields;
};

// What decoding a settings text gave: the fields it set, and its problems.
struct DecodedSettings {
  Settings settings;
  std::vector<SettingsProblem> problems;
};

// How deep arrays and objects may nest in settings.json; a deeper file is
// refused as a whole.
inline constexpr std::size_t settingsDepthLimit = 10000;

// Decodes the first JSON value of `text`; whatever follows it is not looked at.
// A \u escape of a lone UTF-16 surrogate reads as U+FFFD, and so does each
// byte of a path that is not UTF-8 (a file saved in a legacy code page),
// which is then a NotUtf8 problem of that setting.
DecodedSettings decodeSettings(std::string_view text);

// What is plainly wrong with the paths as set, one problem per setting: an
// empty path, which no request that uses it can open, or a control character,
// which is how a single-backslash Windows path reads when its backslashes
// happen to form escapes ("C:\temp" holds a tab).
std::vector<SettingsProblem> pathProblems(const Settings& settings);

// The 45-byte template written when settings.json is missing.
extern const std::string_view settingsTemplate;

// Reads ./settings.json. When it is missing, writes the template, logs where
// it went (or why it could not be written), logs the fatal entry and ends
// the process with status 1; when it exists but cannot be read, logs a fatal
// entry saying so (the file is left alone). Problems in the content are
// logged as warnings and the fields they affect stay empty; then each path
// problem is logged as a warning, and then what the file system says about
// each path that had none (path_checks.h).
Settings loadSettings();

}  // namespace waymarrow
