#include "settings/path_checks.h"

#include <string_view>

#include "platform/platform.h"
#include "readers/input_files.h"
#include "settings/settings.h"

namespace waymarrow {

namespace {

using Kind = SettingsProblem::Kind;

SettingsProblem problem(Kind kind, std::string_view message, std::string_view key,
                        const std::string& path) {
  return {kind, std::string(message), std::string(key), {{"path", path}}};
}

SettingsProblem unreachable(std::string_view key, const std::string& path, platform::SystemError error) {
  SettingsProblem p = problem(Kind::Unreachable,
                              "Cannot look at the path: requests that use it fail until it can be "
                              "read",
                              key, path);
  p.fields.push_back({"error", error.text()});
  return p;
}

// A path that does not exist: when it starts with '~', that is the reason
// (only a shell turns it into the home folder); otherwise `missing`.
SettingsProblem notFound(std::string_view key, const std::string& path,
                         std::string_view missing) {
  if (path.starts_with('~'))
    return problem(Kind::HomeShorthand,
                   "Path starts with '~', which is not read as your home folder here: write "
                   "the whole path, e.g. /home/you/...",
                   key, path);
  return problem(Kind::NotFound, missing, key, path);
}

}  // namespace

std::optional<SettingsProblem> saveFolderProblem(const std::string& path) {
  constexpr std::string_view key = saveFolderKey;
  const platform::PathStatus status = platform::pathStatus(path);
  if (status.error.kind() == platform::IoErrorKind::NotFound)
    return notFound(key, path,
                    "Save folder not found: set saveFolder to the folder where the game writes "
                    "its .tunic saves");
  if (status.error.failed()) return unreachable(key, path, status.error);
  if (status.kind != platform::EntryKind::Folder)
    return problem(Kind::NotAFolder,
                   "Save folder is not a folder: set saveFolder to the folder that holds the "
                   ".tunic saves, not to a file",
                   key, path);
  // The save the reports would be built from, chosen as a request chooses it.
  std::string newestSave;
  try {
    newestSave = mostRecentSave(path);
  } catch (const platform::IoError& failure) {
    return unreachable(key, path, failure.error());
  }
  if (newestSave.empty())
    return problem(Kind::NoSave,
                   "Save folder holds no save yet (no name ending in .tunic): reports stay blank "
                   "until the game saves here; if it has saved, saveFolder names the wrong folder",
                   key, path);
  return std::nullopt;
}

std::optional<SettingsProblem> spoilerLocationProblem(const std::string& path) {
  constexpr std::string_view key = spoilerLocationKey;
  const platform::PathStatus status = platform::pathStatus(path);
  if (status.error.kind() == platform::IoErrorKind::NotFound)
    return notFound(key, path,
                    "Spoiler log not found: the randomizer may not have written it yet; if it "
                    "has, set spoilerLocation to where it is");
  if (status.error.failed()) return unreachable(key, path, status.error);
  if (status.kind != platform::EntryKind::RegularFile)
    return problem(Kind::NotAFile,
                   "Spoiler log is not a regular file: set spoilerLocation to the log file "
                   "itself, not to its folder",
                   key, path);
  return std::nullopt;
}

}  // namespace waymarrow
