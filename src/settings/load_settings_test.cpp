#include "settings/load_settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "support/file_setup.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace waymarrow {
namespace {

using test_support::LogCapture;
using test_support::TempDir;

TEST(SettingsTemplate, IsTheFortyFiveBytes) {
  EXPECT_EQ(settingsTemplate.size(), 45u);
  EXPECT_EQ(settingsTemplate, "{\n\t\"saveFolder\": \"\",\n\t\"spoilerLocation\": \"\"\n}");
}

// Runs a test body inside a fresh temporary working directory.
class SettingsLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
  }
  void TearDown() override { std::filesystem::current_path(previous_); }
  static void write(const std::string& text) { put("settings.json", text); }
  // A file in the working folder, and the folders it is in.
  static void put(const std::filesystem::path& name, const std::string& text) {
    if (name.has_parent_path()) std::filesystem::create_directories(name.parent_path());
    std::ofstream(name, std::ios::binary) << text;
  }
  // What the paths of `goodFile` name: a folder with a save, and a log.
  static void putSaveAndLog() {
    put("saves/Slot_0.tunic", "seed|1\n");
    put("Spoiler.log", "Seed: 1\n");
  }
  const std::string goodFile = R"({"saveFolder":"saves","spoilerLocation":"Spoiler.log"})";

  std::filesystem::path previous_;
  TempDir dir_{"settings"};
};

TEST_F(SettingsLoad, ReadsTheFileAndWarnsOncePerProblem) {
  write(R"({"saveFolder":7,"spoilerLocation":"log.txt","SPOILERLOCATION":null})");
  put("log.txt", "Seed: 1\n");
  const LogCapture capture;
  const Settings s = loadSettings();
  const std::string log = capture.text();
  EXPECT_EQ(s.SaveLocation, "");
  EXPECT_EQ(s.SpoilerLocation, "log.txt");
  const auto entries = capture.entries();
  ASSERT_EQ(entries.size(), 2u) << log;
  for (const auto& entry : entries) EXPECT_EQ(entry.at("level").as_string(), "warn");
  EXPECT_NE(log.find(R"("msg":"Ignoring setting of the wrong type","key":"saveFolder","type":"number"})"),
            std::string::npos)
      << log;
  // Then the field it left empty.
  EXPECT_NE(log.find(R"("msg":"Empty setting: requests that use it fail until it is set","key":"saveFolder"})"),
            std::string::npos)
      << log;
}

TEST_F(SettingsLoad, TemplateWarnsOncePerEmptySetting) {
  write(std::string(settingsTemplate));
  const LogCapture capture;
  loadSettings();
  const auto entries = capture.entries();
  ASSERT_EQ(entries.size(), 2u) << capture.text();
  EXPECT_EQ(entries[0].at("msg").as_string(), "Empty setting: requests that use it fail until it is set");
  EXPECT_EQ(entries[0].at("key").as_string(), "saveFolder");
  EXPECT_EQ(entries[1].at("msg").as_string(), entries[0].at("msg").as_string());
  EXPECT_EQ(entries[1].at("key").as_string(), "spoilerLocation");
}

TEST_F(SettingsLoad, SingleBackslashPathThatIsValidJsonWarns) {
  // "logs\\Spoiler.log" is a folder and a file on Windows, one name on Linux.
  write(R"({"saveFolder":"C:\temp\new","spoilerLocation":"logs\\Spoiler.log"})");
  put("logs\\Spoiler.log", "Seed: 1\n");
  const LogCapture capture;
  const Settings s = loadSettings();
  EXPECT_EQ(s.SaveLocation, "C:\temp\new");
  const auto entries = capture.entries();
  ASSERT_EQ(entries.size(), 1u) << capture.text();
  EXPECT_EQ(entries[0].at("level").as_string(), "warn");
  EXPECT_EQ(entries[0].at("msg").as_string(),
            "Setting holds a control character: write each backslash in a path as \\\\");
  EXPECT_EQ(entries[0].at("key").as_string(), "saveFolder");
}

// A file refused as a whole is said once, then that nothing in it is used:
// its paths, though the player filled them in, are not called empty, nor
// looked for.
TEST_F(SettingsLoad, RefusedFileWarnsOnceAndSaysNothingInItIsUsed) {
  const std::string nothingUsed =
      R"("msg":"Nothing in settings.json is used until it is fixed: reports fail until then; )"
      R"(fix the file and start the service again"})";
  const struct {
    const char* name;
    std::string file;
    std::string first;  // the first entry holds this
  } cases[] = {
      {"single backslash", "{\"saveFolder\": \"C:\\Games\"}",
       R"("msg":"Could not read settings.json: not valid JSON","error":")"},
      {"comma after the last member",
       "{\n\t\"saveFolder\": \"saves\",\n\t\"spoilerLocation\": \"none.log\",\n}",
       R"("error":"syntax error; remove the comma before the closing brace","line":4,"column":1})"},
      {"no object", R"(["saves","none.log"])",
       R"("msg":"Could not read settings.json: not a JSON object","type":"array"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write(c.file);
    const LogCapture capture;
    const Settings s = loadSettings();
    const std::string log = capture.text();
    EXPECT_EQ(s.SaveLocation, "");
    EXPECT_EQ(s.SpoilerLocation, "");
    const auto entries = capture.entries();
    ASSERT_EQ(entries.size(), 2u) << log;
    EXPECT_NE(log.find(c.first), std::string::npos) << log;
    EXPECT_LT(log.find(c.first), log.find(nothingUsed)) << log;
    EXPECT_EQ(entries[1].at("level").as_string(), "warn");
  }
}

// A misspelt key is named with the setting it was meant to be, and the
// setting it did not set is then empty.
TEST_F(SettingsLoad, MisspeltKeyIsNamedWithTheSettingItResembles) {
  write(R"({"saveFolder":"saves","spoilerLog":"Spoiler.log"})");
  putSaveAndLog();
  const LogCapture capture;
  const Settings s = loadSettings();
  EXPECT_EQ(s.SpoilerLocation, "");
  const std::string log = capture.text();
  EXPECT_EQ(capture.entries().size(), 2u) << log;
  const std::size_t unknown = log.find(
      R"("msg":"Ignoring unknown setting: did you mean spoilerLocation?","key":"spoilerLog"})");
  const std::size_t empty = log.find(
      R"("msg":"Empty setting: requests that use it fail until it is set","key":"spoilerLocation"})");
  EXPECT_NE(unknown, std::string::npos) << log;
  EXPECT_NE(empty, std::string::npos) << log;
  EXPECT_LT(unknown, empty) << log;
}

TEST_F(SettingsLoad, GoodFileLogsNothing) {
  write(goodFile + "trailing");
  putSaveAndLog();
  const LogCapture capture;
  const Settings s = loadSettings();
  EXPECT_EQ(capture.text(), "");
  EXPECT_EQ(s.SaveLocation, "saves");
  EXPECT_EQ(s.SpoilerLocation, "Spoiler.log");
}

// A file saved as ANSI: the path is said not to be UTF-8, and it is not
// then also said to be missing.
TEST_F(SettingsLoad, LegacyCodePagePathWarnsNamingTheKey) {
  write("{\"saveFolder\":\"J\xE4ger\",\"spoilerLocation\":\"Spoiler.log\"}");
  putSaveAndLog();
  const LogCapture capture;
  const Settings s = loadSettings();
  EXPECT_EQ(s.SaveLocation, "J\xEF\xBF\xBDger");
  const auto entries = capture.entries();
  ASSERT_EQ(entries.size(), 1u) << capture.text();
  EXPECT_EQ(entries[0].at("level").as_string(), "warn");
  EXPECT_EQ(entries[0].at("msg").as_string(),
            "Setting is not UTF-8: save settings.json as UTF-8 (each byte that is not UTF-8 reads "
            "as U+FFFD)");
  EXPECT_EQ(entries[0].at("key").as_string(), "saveFolder");
  EXPECT_EQ(entries[0].at("path").as_string(), "J\xEF\xBF\xBDger");
}

// What the file system says comes last, once for each setting whose text
// drew no warning of its own.
TEST_F(SettingsLoad, PathsOnDiskAreCheckedAfterTheFileAndOnlyWhenNotWarnedAbout) {
  struct Case {
    const char* name;
    std::string file;
    std::vector<std::pair<std::string, std::string>> warnings;  // msg start, key
  };
  const Case cases[] = {
      {"both missing", R"({"saveFolder":"nowhere","spoilerLocation":"none.log"})",
       {{"Save folder not found", "saveFolder"}, {"Spoiler log not found", "spoilerLocation"}}},
      {"wrong type, then a folder for the log", R"({"saveFolder":1,"spoilerLocation":"saves"})",
       {{"Ignoring setting", "saveFolder"},
        {"Empty setting", "saveFolder"},
        {"Spoiler log is not a regular file", "spoilerLocation"}}},
      {"control character, then an empty folder",
       R"({"saveFolder":"empty","spoilerLocation":"C:\new.log"})",
       {{"Setting holds a control character", "spoilerLocation"},
        {"Save folder holds no save yet", "saveFolder"}}},
      {"the log given as the save folder", R"({"saveFolder":"Spoiler.log","spoilerLocation":""})",
       {{"Empty setting", "spoilerLocation"}, {"Save folder is not a folder", "saveFolder"}}},
  };
  putSaveAndLog();
  std::filesystem::create_directory("empty");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write(c.file);
    const LogCapture capture;
    loadSettings();
    const auto entries = capture.entries();
    EXPECT_EQ(entries.size(), c.warnings.size()) << capture.text();
    for (std::size_t i = 0; i < std::min(entries.size(), c.warnings.size()); ++i) {
      EXPECT_EQ(entries[i].at("level").as_string(), "warn");
      EXPECT_TRUE(entries[i].at("msg").as_string().starts_with(c.warnings[i].first))
          << capture.text();
      EXPECT_EQ(entries[i].at("key").as_string(), c.warnings[i].second);
    }
  }
}

// The child is forked where it stands, so it runs in this test's directory
// (the re-executing style would make a directory of its own).
class SettingsLoadDeathTest : public SettingsLoad {
 protected:
  void SetUp() override {
    style_ = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "fast");
    SettingsLoad::SetUp();
    if (test_support::testsRunOnWindows)
      GTEST_SKIP() << "not on Windows: a death test there runs the test again in a new "
                      "process, whose fixture makes a folder of its own, so this process "
                      "cannot see what the child did";
  }
  void TearDown() override {
    SettingsLoad::TearDown();
    GTEST_FLAG_SET(death_test_style, style_);
  }
  std::string style_;
};

// `text` matched as it is by a death test's regular expression.
std::string literally(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

// The folder is named first (the working folder, where the template went),
// then comes the fatal entry as it always was.
TEST_F(SettingsLoadDeathTest, MissingFileWritesTemplateAndExits) {
  const std::string folder = std::filesystem::current_path().string();
  EXPECT_EXIT(loadSettings(), ::testing::ExitedWithCode(1),
              literally("\"level\":\"info\"") + ".*" +
                  literally("\"msg\":\"Wrote a settings.json template: fill in the two paths and "
                            "start again\",\"folder\":\"" + folder + "\"}\n") +
                  ".*" +
                  literally("\"level\":\"fatal\"") + ".*" +
                  literally("\"msg\":\"Expected 'settings.json' in same directory. Creating "
                            "template...\",\"stacktrace\""));
  std::ifstream in("settings.json", std::ios::binary);
  const std::string written((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(written, settingsTemplate);
}

// A template that could not be written is not claimed: the warning names
// the folder and the system's reason. (A folder the service may not write
// to is the usual cause; as root every folder can be written, so here the
// name is a link into a folder that is not there.)
TEST_F(SettingsLoadDeathTest, TemplateThatCannotBeWrittenIsNotClaimed) {
  ASSERT_EQ(test_support::makeSymlink("gone/settings.json", "settings.json"), "");
  const std::string folder = std::filesystem::current_path().string();
  const std::string reason = test_support::systemErrors().missingFile.text();
  EXPECT_EXIT(
      loadSettings(), ::testing::ExitedWithCode(1),
      literally("\"level\":\"warn\"") + ".*" +
          literally("\"msg\":\"Could not write a settings.json template: write settings.json "
                    "into this folder yourself, or start the service from a folder it may write "
                    "to\",\"folder\":\"" + folder + "\",\"error\":\"" + reason + "\"}\n") +
          ".*" + literally("\"level\":\"fatal\"") + ".*" +
          literally("\"msg\":\"Expected 'settings.json' in same directory\",\"stacktrace\""));
  EXPECT_FALSE(std::filesystem::exists("gone"));
}

TEST_F(SettingsLoadDeathTest, UnreadableFileIsLeftAlone) {
  // A folder of that name is there, but it is no file to read.
  std::filesystem::create_directory("settings.json");
  EXPECT_EXIT(loadSettings(), ::testing::ExitedWithCode(1),
              "\"level\":\"fatal\".*\"msg\":\"Cannot open 'settings.json'\","
              "\"error\":\"open settings.json: not a regular file\"");
  EXPECT_TRUE(std::filesystem::is_directory("settings.json"));
  EXPECT_TRUE(std::filesystem::is_empty("settings.json"));
}

}  // namespace
}  // namespace waymarrow
