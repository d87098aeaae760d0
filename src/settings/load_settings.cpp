#include "settings/load_settings.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "log/logger.h"
#include "platform/platform.h"
#include "service_name.h"
#include "settings/path_checks.h"

namespace waymarrow {

const std::string_view settingsTemplate =
    "{\n\t\"saveFolder\": \"\",\n\t\"spoilerLocation\": \"\"\n}";

namespace {

constexpr std::string_view settingsPath = "settings.json";

// Logs the problem as a warning: its key, when it names one, then its own
// fields.
void warnAbout(const SettingsProblem& problem) {
  std::vector<LogField> fields;
  fields.reserve(problem.fields.size() + 1);
  if (!problem.key.empty()) fields.push_back(strField("key", problem.key));
  for (const OwnedLogField& field : problem.fields) fields.push_back(field.view());
  logger.warn(problem.message, fields);
}

// Whether one of `problems` is about the text of the path set by `key`.
bool pathWarned(const std::vector<SettingsProblem>& problems, std::string_view key) {
  using Kind = SettingsProblem::Kind;
  return std::any_of(problems.begin(), problems.end(), [key](const SettingsProblem& p) {
    return (p.kind == Kind::EmptyPath || p.kind == Kind::ControlCharacter ||
            p.kind == Kind::NotUtf8) &&
           p.key == key;
  });
}

// Writes the template into the working folder (the folder the service was
// started from, not always the program's) and ends the process, saying
// where the template went or why there is none.
[[noreturn]] void writeTemplateAndExit(const std::string& path) {
  // Never writable by others, even under a umask of 000.
  const platform::SystemError writeError = platform::writeFileWithMode(path, settingsTemplate, 0755);
  const platform::FolderPath folder = platform::workingFolder();
  const std::string_view where = folder.error.failed() ? std::string_view(".") : std::string_view(folder.path);
  // On a terminal the stop reads as what to do next; in JSON the entries
  // stay the log's.
  if (!writeError.failed()) {
    const std::string_view editor = platform::plainTextEditor();
    const std::string words =
        "Wrote settings.json in " + std::string(where) + ". Open it in a text editor" +
        (editor.empty() ? std::string() : " (" + std::string(editor) + " will do)") + ", fill in " +
        std::string(saveFolderKey) + " and " + std::string(spoilerLocationKey) + ", then start " +
        std::string(serviceName) + " again.";
    logger.info("Wrote a settings.json template: fill in the two paths and start again",
                {strField("folder", where)}, notOnTerminal);
    logger.fatal("Expected 'settings.json' in same directory. Creating template...", {},
                 OnTerminal{words});
  }
  const std::string errorText = writeError.text();
  const std::string words = "Could not write settings.json in " + std::string(where) + " (" +
                            errorText + "). Write it there yourself, or start " +
                            std::string(serviceName) + " from a folder it may write to.";
  logger.warn("Could not write a settings.json template: write settings.json into this folder "
              "yourself, or start the service from a folder it may write to",
              {strField("folder", where), errorField(errorText)}, notOnTerminal);
  logger.fatal("Expected 'settings.json' in same directory", {}, OnTerminal{words});
}

}  // namespace

Settings loadSettings() {
  const std::string path(settingsPath);
  platform::FileContent content;
  try {
    content = platform::readWholeFile(path);
  } catch (const platform::IoError& failure) {
    // The file is there but unreadable: leave the user's file alone.
    if (failure.kind() != platform::IoErrorKind::NotFound)
      logger.fatal("Cannot open 'settings.json'", {errorField(failure.what())});
    writeTemplateAndExit(path);
  }

  DecodedSettings decoded = decodeSettings(content.view());
  if (decoded.refused) {
    // Its paths are then only empty: saying so would contradict a file
    // that sets both.
    for (const SettingsProblem& p : decoded.problems) warnAbout(p);
    logger.warn("Nothing in settings.json is used until it is fixed: reports fail until then; "
                "fix the file and start the service again");
    return {};
  }
  for (SettingsProblem& p : pathProblems(decoded.settings))
    decoded.problems.push_back(std::move(p));
  for (const SettingsProblem& p : decoded.problems) warnAbout(p);

  // A path already warned about is not looked for on disk: that warning
  // says what to fix, and the path as read would only be missing.
  if (!pathWarned(decoded.problems, saveFolderKey))
    if (const auto p = saveFolderProblem(decoded.settings.SaveLocation)) warnAbout(*p);
  if (!pathWarned(decoded.problems, spoilerLocationKey))
    if (const auto p = spoilerLocationProblem(decoded.settings.SpoilerLocation)) warnAbout(*p);
  return std::move(decoded.settings);
}

}  // namespace waymarrow
