#pragma once
// The start-up's work on settings.json: reading it from the working folder,
// writing the template when there is none, and telling the user what is
// wrong with it and with the paths it names.
#include <string_view>

#include "settings/settings.h"

namespace waymarrow {

// The 45-byte template written when settings.json is missing.
extern const std::string_view settingsTemplate;

// Reads ./settings.json. When it is missing, writes the template, logs where
// it went (or why it could not be written), logs the fatal entry and ends
// the process with status 1; when it exists but cannot be read, logs a fatal
// entry saying so (the file is left alone). Problems in the content are
// logged as warnings and the fields they affect stay empty; then each path
// problem is logged as a warning, and then what the file system says about
// each path that had none (path_checks.h). A file that is refused as a
// whole is followed by one warning that nothing in it is used, and its
// paths are not looked at.
Settings loadSettings();

}  // namespace waymarrow
