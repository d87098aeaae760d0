#include "readers/failure_words.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "platform/platform.h"
#include "readers/input_files.h"
#include "readers/paths.h"
#include "support/file_setup.h"
#include "support/temp_dir.h"

namespace waymarrow {
namespace {

using platform::IoErrorKind;
using platform::ServiceInput;
using test_support::TempDir;

// The failure `read` raises; the test fails when it raises none.
std::optional<platform::IoError> failureOf(const std::function<void()>& read) {
  try {
    read();
  } catch (const platform::IoError& failure) {
    return failure;
  }
  ADD_FAILURE() << "no failure";
  return std::nullopt;
}

// Each way the readers fail, through the readers: which input and kind the
// failure carries, and what a player is told.
TEST(FailureWords, EachInputFailureNamesItsSettingAndWhatToDo) {
  TempDir dir;
  const std::string saves = dir.file("saves");
  std::filesystem::create_directory(saves);
  dir.write("saves/Slot_0.tunic", "seed|1\n");
  const std::string aFile = dir.write("notes.txt", "not a folder\n");
  const std::string huge = dir.write("huge.log", "");
  std::filesystem::resize_file(huge, platform::maxWholeFileBytes + 1);  // sparse: nothing written
  const std::string folderWithNewestEntryAFolder = dir.file("odd");
  std::filesystem::create_directories(folderWithNewestEntryAFolder + "/z.tunic");
  const std::string nul("bad\0name", 8);

  const auto spoiler = [](const std::string& path) {
    return [path] { (void)readSpoilerLog(path); };
  };
  const auto saveIn = [](const std::string& folder) {
    return [folder] { (void)readNewestSave(folder); };
  };
  struct Case {
    const char* name;
    std::function<void()> read;
    ServiceInput input;
    IoErrorKind kind;
    std::string key;
    std::string path;
    std::string words;  // in whole, or its start when `whole` is false
    bool whole = true;
  };
  const Case cases[] = {
      {"spoiler log missing", spoiler(dir.file("Spoiler.log")), ServiceInput::SpoilerLog,
       IoErrorKind::NotFound, "spoilerLocation", dir.file("Spoiler.log"),
       "The spoiler log is not there: start the seed in the randomizer, or set spoilerLocation to "
       "where it is (GET /nospoiler needs no log)"},
      {"spoiler location empty", spoiler(""), ServiceInput::SpoilerLog, IoErrorKind::NotFound,
       "spoilerLocation", "",
       "spoilerLocation is empty in settings.json: fill it in and start again (GET /nospoiler "
       "needs no log)"},
      {"spoiler location a folder", spoiler(saves), ServiceInput::SpoilerLog,
       IoErrorKind::NotRegularFile, "spoilerLocation", saves,
       "spoilerLocation names a folder or a device, not the spoiler log: ", false},
      {"spoiler location too large", spoiler(huge), ServiceInput::SpoilerLog, IoErrorKind::TooLarge,
       "spoilerLocation", huge, "The file spoilerLocation names is larger than 256 MiB", false},
      {"spoiler location written with ~", spoiler("~/Spoiler.log"), ServiceInput::SpoilerLog,
       IoErrorKind::NotFound, "spoilerLocation", "~/Spoiler.log",
       "spoilerLocation starts with ~, which is not understood here: write the whole path", false},
      {"spoiler location the system refuses", spoiler(nul), ServiceInput::SpoilerLog,
       IoErrorKind::Other, "spoilerLocation", nul,
       "The spoiler log cannot be read (" +
           test_support::systemErrors().invalidPath.text() + "): ",
       false},
      {"save folder empty", saveIn(""), ServiceInput::SaveFolder, IoErrorKind::NotFound,
       "saveFolder", "", "saveFolder is empty in settings.json: fill it in and start again"},
      {"save folder missing", saveIn(dir.file("gone")), ServiceInput::SaveFolder,
       IoErrorKind::NotFound, "saveFolder", dir.file("gone"),
       "The save folder is not there: set saveFolder in settings.json to the folder", false},
      {"save folder a file", saveIn(aFile), ServiceInput::SaveFolder, IoErrorKind::NotAFolder,
       "saveFolder", aFile, "saveFolder names a file, not a folder: ", false},
      {"newest save a folder", saveIn(folderWithNewestEntryAFolder), ServiceInput::SaveFile,
       IoErrorKind::NotRegularFile, "save", joinPath(folderWithNewestEntryAFolder, "z.tunic"),
       "The newest .tunic entry in the save folder is no file: move it out", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<platform::IoError> failure = failureOf(c.read);
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->input(), c.input);
    EXPECT_EQ(failure->kind(), c.kind);
    const std::optional<FailureWords> words = failureWords(*failure);
    ASSERT_TRUE(words.has_value());
    EXPECT_EQ(words->key, c.key);
    EXPECT_EQ(words->path, c.path);
    if (c.whole) {
      EXPECT_EQ(words->words, c.words);
    } else {
      EXPECT_TRUE(words->words.starts_with(c.words)) << words->words;
    }
  }
}

// The two failures that pass by themselves say so, for every input.
TEST(FailureWords, BusyAndNotAnsweringSayTheyPassByThemselves) {
  const std::pair<ServiceInput, std::string> inputs[] = {{ServiceInput::SpoilerLog, "the spoiler log"},
                                                         {ServiceInput::SaveFolder, "the save folder"},
                                                         {ServiceInput::SaveFile, "the newest save"}};
  for (const auto& [input, what] : inputs) {
    SCOPED_TRACE(what);
    platform::IoError busy("read", "/p", platform::busyReadingError);
    busy.setInput(input);
    platform::IoError stalled("read", "/p", platform::driveNotAnsweringError);
    stalled.setInput(input);
    EXPECT_EQ(failureWords(busy)->words,
              "waymarrow is busy reading large files for other requests and could not read " + what +
                  " in time: the next request tries again");
    EXPECT_TRUE(failureWords(stalled)->words.starts_with("The drive that holds " + what + " is not answering"))
        << failureWords(stalled)->words;
  }
}

// A failure no reader named stays the system's message and its trace.
TEST(FailureWords, AFailureOfNoKnownInputHasNone) {
  const std::optional<platform::IoError> failure =
      failureOf([] { (void)platform::readWholeFile("/nonexistent/waymarrow/file"); });
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->input(), ServiceInput::Unknown);
  EXPECT_EQ(failure->kind(), IoErrorKind::NotFound);
  EXPECT_FALSE(failureWords(*failure).has_value());
}

}  // namespace
}  // namespace waymarrow
