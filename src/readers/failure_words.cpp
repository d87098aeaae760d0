#include "readers/failure_words.h"

#include <string>
#include <string_view>

namespace waymarrow {

namespace {

using platform::IoErrorKind;

// "256 MiB", as the limit stands.
std::string sizeLimitText() { return std::to_string(platform::maxWholeFileBytes >> 20) + " MiB"; }

// Neither is about the settings: both pass by themselves. `what` names the
// input ("the spoiler log").
std::string busyWords(std::string_view what) {
  return "waymarrow is busy reading large files for other requests and could not read " +
         std::string(what) + " in time: the next request tries again";
}

std::string notAnsweringWords(std::string_view what) {
  return "The drive that holds " + std::string(what) +
         " is not answering (a network share or cloud folder out of reach?): requests fail until "
         "it answers again, then go on by themselves";
}

std::string spoilerLogWords(const platform::IoError& failure) {
  constexpr std::string_view noLog = " (GET /nospoiler needs no log)";
  switch (failure.kind()) {
    case IoErrorKind::NotFound:
    case IoErrorKind::NotAFolder:
      return "The spoiler log is not there: start the seed in the randomizer, or set "
             "spoilerLocation to where it is" +
             std::string(noLog);
    case IoErrorKind::NotRegularFile:
      return "spoilerLocation names a folder or a device, not the spoiler log: set it to the log "
             "file itself and start again" +
             std::string(noLog);
    case IoErrorKind::TooLarge:
      return "The file spoilerLocation names is larger than " + sizeLimitText() +
             ", far more than a spoiler log: set spoilerLocation to the seed's spoiler log and "
             "start again";
    case IoErrorKind::Busy:
      return busyWords("the spoiler log");
    case IoErrorKind::NotAnswering:
      return notAnsweringWords("the spoiler log");
    case IoErrorKind::Other:
      return "The spoiler log cannot be read (" + failure.error().text() +
             "): let waymarrow read it, or set spoilerLocation to a copy it can read" +
             std::string(noLog);
  }
  return {};
}

std::string saveFolderWords(const platform::IoError& failure) {
  switch (failure.kind()) {
    case IoErrorKind::NotFound:
      return "The save folder is not there: set saveFolder in settings.json to the folder the game "
             "writes its .tunic saves to, and start again";
    case IoErrorKind::NotAFolder:
      return "saveFolder names a file, not a folder: set it to the folder that holds the .tunic "
             "saves, and start again";
    case IoErrorKind::Busy:
      return busyWords("the save folder");
    case IoErrorKind::NotAnswering:
      return notAnsweringWords("the save folder");
    case IoErrorKind::NotRegularFile:
    case IoErrorKind::TooLarge:
    case IoErrorKind::Other:
      return "The save folder cannot be listed (" + failure.error().text() +
             "): let waymarrow open it, or set saveFolder to the folder the game writes its saves "
             "to";
  }
  return {};
}

std::string saveFileWords(const platform::IoError& failure) {
  switch (failure.kind()) {
    case IoErrorKind::NotFound:
    case IoErrorKind::NotAFolder:
      return "The newest save went away as it was read (the game may have been replacing it): the "
             "next request reads the save folder again";
    case IoErrorKind::NotRegularFile:
      return "The newest .tunic entry in the save folder is no file: move it out of the save "
             "folder";
    case IoErrorKind::TooLarge:
      return "The newest .tunic file in the save folder is larger than " + sizeLimitText() +
             ", too large for a save: move it out of the save folder";
    case IoErrorKind::Busy:
      return busyWords("the newest save");
    case IoErrorKind::NotAnswering:
      return notAnsweringWords("the newest save");
    case IoErrorKind::Other:
      return "The newest save cannot be read (" + failure.error().text() +
             "): let waymarrow read the files in the save folder";
  }
  return {};
}

// A path that the player wrote as a shell would take it.
bool startsWithHome(const platform::IoError& failure) {
  return failure.kind() == IoErrorKind::NotFound && failure.path().starts_with('~');
}

}  // namespace

std::optional<FailureWords> failureWords(const platform::IoError& failure) {
  const std::string& path = failure.path();
  switch (failure.input()) {
    case platform::ServiceInput::Unknown:
      return std::nullopt;
    case platform::ServiceInput::SaveFolder:
      if (path.empty())
        return FailureWords{"saveFolder is empty in settings.json: fill it in and start again",
                            "saveFolder", ""};
      if (startsWithHome(failure))
        return FailureWords{
            "saveFolder starts with ~, which is not understood here: write the whole path in "
            "settings.json and start again",
            "saveFolder", path};
      return FailureWords{saveFolderWords(failure), "saveFolder", path};
    case platform::ServiceInput::SaveFile:
      return FailureWords{saveFileWords(failure), "save", path};
    case platform::ServiceInput::SpoilerLog:
      if (path.empty())
        return FailureWords{
            "spoilerLocation is empty in settings.json: fill it in and start again (GET /nospoiler "
            "needs no log)",
            "spoilerLocation", ""};
      if (startsWithHome(failure))
        return FailureWords{
            "spoilerLocation starts with ~, which is not understood here: write the whole path in "
            "settings.json and start again",
            "spoilerLocation", path};
      return FailureWords{spoilerLogWords(failure), "spoilerLocation", path};
  }
  return std::nullopt;
}

}  // namespace waymarrow
