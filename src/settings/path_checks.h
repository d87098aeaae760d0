#pragma once
// What the file system says about the two paths, asked once at start-up: a
// save folder that is missing, is no folder or holds no save yet, a spoiler
// log that is missing or no regular file, a path whose leading '~' no shell
// expanded. Each problem names the setting and the path and says what to
// do; none stops the service, since the game and the randomizer may write
// the files later.
#include <optional>
#include <string>

#include "settings/settings_problem.h"

namespace waymarrow {

std::optional<SettingsProblem> saveFolderProblem(const std::string& path);
std::optional<SettingsProblem> spoilerLocationProblem(const std::string& path);

}  // namespace waymarrow
