#pragma once
// The save pass that both reports share, over the save's bytes: key lines
// set the flags, seed and current scene; every portal line hands its door
// name to the report being built.
#include <functional>
#include <string>
#include <string_view>

#include "readers/input_files.h"
#include "report/save.h"

namespace waymarrow {

// What the save pass does with a raw scene name it cannot translate; each
// reader logs its own line.
using SceneErrorHandler = std::function<void(std::string_view raw, std::string_view error)>;
// Receives each portal line's door name and the whole line, in file order.
using PortalHandler = std::function<void(std::string_view door, std::string_view line)>;

// The save pass over every line of `save`, in file order: each line is
// tried as a key line (the first that matches takes effect) and as a portal
// line (no line is both). The lines handed to the handlers are views into
// the save's bytes. An over-long line ends
// the pass with a warning that names the save and the line.
void applySave(const SaveFile& save, Save& report, const SceneErrorHandler& onSceneError,
               const PortalHandler& onPortal);

}  // namespace waymarrow
