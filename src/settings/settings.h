#pragma once
// The service's configuration as settings.json holds it, and how its text
// is decoded: what it sets, and what is wrong with it.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "settings/settings_problem.h"

namespace waymarrow {

struct Settings {
  std::string SaveLocation;     // saveFolderKey
  std::string SpoilerLocation;  // spoilerLocationKey
};

// The keys of the two settings, as the template writes them (in the file
// they match in any letter case).
inline constexpr std::string_view saveFolderKey = "saveFolder";
inline constexpr std::string_view spoilerLocationKey = "spoilerLocation";

// What decoding a settings text gave: the fields it set, and its problems.
struct DecodedSettings {
  Settings settings;
  std::vector<SettingsProblem> problems;
  // The text is malformed, too deep or no object: nothing in it is used.
  bool refused = false;
};

// How deep arrays and objects may nest in settings.json; a deeper file is
// refused as a whole.
inline constexpr std::size_t settingsDepthLimit = 10000;

// How many members of the wrong type or with unknown keys are told one by
// one; the rest are counted in one MoreMemberProblems problem.
inline constexpr std::size_t memberProblemLimit = 10;

// Decodes the first JSON value of `text`; whatever follows it is not looked at.
// Keys match the settings' in any letter case; a key of the outermost
// object that is neither is an UnknownKey problem naming the setting it
// resembles most.
// A \u escape of a lone UTF-16 surrogate reads as U+FFFD, and so does each
// byte of a path that is not UTF-8 (a file saved in a legacy code page),
// which is then a NotUtf8 problem of that setting.
DecodedSettings decodeSettings(std::string_view text);

// What is plainly wrong with the paths as set, one problem per setting: an
// empty path, which no request that uses it can open, or a control character,
// which is how a single-backslash Windows path reads when its backslashes
// happen to form escapes ("C:\temp" holds a tab).
std::vector<SettingsProblem> pathProblems(const Settings& settings);

}  // namespace waymarrow
