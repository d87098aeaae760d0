#include "readers/save_file.h"

#include <utility>

#include "game/locations.h"
#include "platform/platform.h"
#include "readers/line_matchers.h"
#include "readers/line_reader.h"

namespace waymarrow {

namespace {

constexpr std::string_view saveSuffix = ".tunic";

// January 1 of year 1, 00:00:00 UTC: earlier than any file's time, so the
// first save file is always taken.
constexpr platform::FileTime beforeAnySave{-62135596800, 0};

// The text between the first and the second "|", or to the end of the line.
std::string_view secondField(std::string_view line) {
  const std::size_t first = line.find('|');
  if (first == std::string_view::npos) return {};
  const std::string_view rest = line.substr(first + 1);
  return rest.substr(0, rest.find('|'));
}

}  // namespace

std::string mostRecentSave(const std::string& path) {
  std::string mostRecent;
  platform::FileTime mostRecentMod = beforeAnySave;
  for (platform::TimedEntry& entry : platform::listEntriesWithTimes(path, saveSuffix)) {
    // Strictly later: among equal times the first name in byte order stays.
    if (entry.modified > mostRecentMod) {
      mostRecentMod = entry.modified;
      mostRecent = std::move(entry.name);
    }
  }
  return mostRecent;
}

std::string cleanPath(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path.front() == '/';
  const std::size_t n = path.size();
  std::string out;
  out.reserve(n);
  std::size_t r = 0;
  // Where ".." can no longer remove a segment: after the root, or after the
  // leading ".." segments of a relative path.
  std::size_t dotdot = 0;
  if (rooted) {
    out.push_back('/');
    r = 1;
    dotdot = 1;
  }
  while (r < n) {
    if (path[r] == '/') {
      ++r;
    } else if (path[r] == '.' && (r + 1 == n || path[r + 1] == '/')) {
      ++r;
    } else if (path[r] == '.' && path[r + 1] == '.' && (r + 2 == n || path[r + 2] == '/')) {
      r += 2;
      if (out.size() > dotdot) {
        std::size_t w = out.size() - 1;
        while (w > dotdot && out[w] != '/') --w;
        out.resize(w);
      } else if (!rooted) {
        if (!out.empty()) out.push_back('/');
        out.append("..");
        dotdot = out.size();
      }
    } else {
      if ((rooted && out.size() != 1) || (!rooted && !out.empty())) out.push_back('/');
      while (r < n && path[r] != '/') out.push_back(path[r++]);
    }
  }
  if (out.empty()) return ".";
  return out;
}

std::string joinPath(std::string_view folder, std::string_view name) {
  if (folder.empty() && name.empty()) return {};
  if (folder.empty()) return cleanPath(name);
  if (name.empty()) return cleanPath(folder);
  std::string joined;
  joined.reserve(folder.size() + 1 + name.size());
  joined.append(folder).append("/").append(name);
  return cleanPath(joined);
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
      if (line == "randomizer|1") {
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

  if (const auto door = matchPortalLine(line)) onPortal(*door, line);
}

std::string readSave(const std::string& saveFolder, Save& report,
                     const SceneErrorHandler& onSceneError, const PortalHandler& onPortal,
                     TextStore* keepText) {
  std::string name = mostRecentSave(saveFolder);
  // With no save file the name is empty and this opens the folder itself,
  // which reads as an error at once: no lines, no exception.
  platform::ReadOnlyFile file(joinPath(saveFolder, name));
  LineReader reader(file);
  std::string_view line;
  while (reader.next(line)) applySaveLine(line, report, onSceneError, onPortal);
  if (keepText != nullptr) reader.keepTextIn(*keepText);
  return name;
}

}  // namespace waymarrow
