#include "readers/save_pass.h"

#include "game/locations.h"
#include "readers/line_matchers.h"
#include "readers/line_reader.h"

namespace waymarrow {

namespace {

// The text between the first and the second "|", or to the end of the line.
std::string_view secondField(std::string_view line) {
  const std::size_t first = line.find('|');
  if (first == std::string_view::npos) return {};
  const std::string_view rest = line.substr(first + 1);
  return rest.substr(0, rest.find('|'));
}

void applySaveLine(std::string_view line, Save& report, const SceneErrorHandler& onSceneError,
                   const PortalHandler& onPortal) {
  Debug& debug = report.Debug;
  // Sorted by the first byte: most lines are no key line, and one byte
  // turns them away before any text is compared.
  switch (line.empty() ? '\0' : line.front()) {
    case 'a':
      if (line == "archipelago|1") {
        debug.Archipelago = true;
        debug.Randomized = true;
      }
      break;
    case 'r':
      // A portal line starts with 'r' too, and is the most common of them.
      if (const auto door = matchPortalLine(line)) {
        onPortal(*door, line);
      } else if (line == "randomizer|1") {
        debug.Randomized = true;
      } else if (line == "randomizer hexagon quest enabled|1") {
        debug.HexQuest = true;
      } else if (line == "randomizer entrance rando enabled|1") {
        debug.EntranceRando = true;
      } else if (line == "randomizer ER fixed shop|1") {
        debug.FixedShops = true;
      }
      break;
    case 's':
      if (line.starts_with("seed|")) debug.Seed.assign(secondField(line));
      break;
    case 'l':
      if (line.starts_with("last spawn scene name|")) {
        const std::string_view raw = secondField(line);
        // Most saves name the scene dozens of times: the name is looked up
        // in place and copied into the report's own string.
        if (const std::string* display = findSceneName(raw)) {
          report.Scene.assign(*display);
        } else {
          report.Scene.clear();
          onSceneError(raw, TranslateScene(raw).error);
        }
      }
      break;
    default:
      break;
  }
}

}  // namespace

void applySave(const SaveFile& save, Save& report, const SceneErrorHandler& onSceneError,
               const PortalHandler& onPortal) {
  LineReader reader(save.bytes.view());
  std::string_view line;
  while (reader.next(line)) applySaveLine(line, report, onSceneError, onPortal);
  warnIfStopped(reader, save.name);
}

}  // namespace waymarrow
