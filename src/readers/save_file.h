#pragma once
// Choosing the newest save of the save folder and the save pass that both
// readers share: key lines set the flags, seed and current scene; every
// portal line hands its door name to the reader.
#include <functional>
#include <string>
#include <string_view>

#include "report/save.h"

namespace waymarrow {

// Name (no folder) of the newest entry ending in ".tunic", "" when none.
// Throws platform::IoError when the folder cannot be listed or an entry's
// metadata cannot be read.
std::string mostRecentSave(const std::string& path);

// Joins folder and name with "/" and cleans the result lexically.
std::string joinPath(std::string_view folder, std::string_view name);

// Lexical cleaning: repeated slashes, "." and ".." segments, trailing slash.
std::string cleanPath(std::string_view path);

// What the save pass does with a raw scene name it cannot translate; each
// reader logs its own line.
using SceneErrorHandler = std::function<void(std::string_view raw, std::string_view error)>;
// Receives each portal line's door name and the whole line, in file order.
using PortalHandler = std::function<void(std::string_view door, std::string_view line)>;

// Tries one line as a key line (first match only) and then as a portal line.
void applySaveLine(std::string_view line, Save& report, const SceneErrorHandler& onSceneError,
                   const PortalHandler& onPortal);

// The save pass over the newest save of `saveFolder`. Returns the chosen
// save's name. The lines handed to the handlers are valid during the pass;
// with `keepText` they stay valid as long as that store. Throws
// platform::IoError as mostRecentSave does, and when the save cannot be
// opened.
std::string readSave(const std::string& saveFolder, Save& report,
                     const SceneErrorHandler& onSceneError, const PortalHandler& onPortal,
                     TextStore* keepText = nullptr);

}  // namespace waymarrow
