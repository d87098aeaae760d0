// End-to-end tests of settings whose paths cannot work as written: a NUL
// inside a path, a path with a control character, an empty path. The
// service starts, says what is wrong, and fails only the requests that use
// such a path. And the mode of the template a first run writes.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "service_process.h"
#include "system_texts.h"

namespace {

using namespace waymarrow::e2e;

constexpr const char* save = "seed|7\n";
constexpr const char* spoilerLog = "Seed: 7\n";

class SettingsPathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(dir_.path() / "saves");
    writeFile(dir_.path() / "saves" / "Slot_0.tunic", save);
    fs::create_directory(dir_.path() / "other");
    writeFile(dir_.path() / "other" / "Slot_9.tunic", "seed|9\n");
    writeFile(dir_.path() / "Spoiler.log", spoilerLog);
  }

  void startWith(const std::string& settingsJson) {
    writeFile(dir_.path() / "settings.json", settingsJson);
    waitUntilPortFree();
    service_.start();
    ASSERT_TRUE(service_.waitUntilListening()) << service_.err();
  }

  void expectSeed(const std::string& target, const std::string& seed) {
    SCOPED_TRACE(target);
    const std::optional<Response> r = exchange(request("GET", target));
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->statusLine, "HTTP/1.1 200 OK");
    EXPECT_NE(r->body.find("\"Seed\":\"" + seed + "\""), std::string::npos) << r->body;
  }

  TempDir dir_;
  Service service_{dir_.path()};
};

// What comes before the NUL names a file that exists; it must not be read.
TEST_F(SettingsPathsTest, NulInAPathFailsItsRequestsAndNamesTheWholePath) {
  startWith(R"({"saveFolder":"saves\u0000/../other","spoilerLocation":"Spoiler.log\u0000.bak"})");
  expectFailsWithoutReply(service_, "/nospoiler", "open saves\\x00/../other: " + nulInPathText());
  expectFailsWithoutReply(service_, "/spoiler", "open Spoiler.log\\x00.bak: " + nulInPathText());
}

// The template as written, untouched: a warning per setting before the
// welcome line, then every request fails on its empty path.
TEST_F(SettingsPathsTest, UntouchedTemplateWarnsOncePerSettingAtStartUp) {
  startWith("{\n\t\"saveFolder\": \"\",\n\t\"spoilerLocation\": \"\"\n}");
  const std::vector<std::string> log = lines(service_.err());
  ASSERT_EQ(log.size(), 3u) << service_.err();
  const char* const keys[] = {"saveFolder", "spoilerLocation"};
  for (int i = 0; i < 2; ++i) {
    const boost::json::object entry = boost::json::parse(log[i]).as_object();
    EXPECT_EQ(entry.at("level").as_string(), "warn");
    EXPECT_EQ(entry.at("msg").as_string(), "Empty setting: requests that use it fail until it is set");
    EXPECT_EQ(entry.at("key").as_string(), keys[i]);
  }
  EXPECT_EQ(boost::json::parse(log[2]).as_object().at("msg").as_string(),
            "Welcome to the Waymarrow!");
  // The same text, about two settings: two failures.
  expectFailsWithoutReply(service_, "/nospoiler", "open : " + emptyPathText());
  expectFailsWithoutReply(service_, "/spoiler", "open : " + emptyPathText());
  EXPECT_EQ(lines(service_.err()).size(), 3u) << service_.err();
}

// Single backslashes that happen to be escapes: "\t" and "\n" are valid JSON.
TEST_F(SettingsPathsTest, PathWithAControlCharacterWarnsAtStartUp) {
  startWith(R"({"saveFolder":"saves","spoilerLocation":"C:\temp\new.log"})");
  const std::vector<std::string> log = lines(service_.err());
  ASSERT_EQ(log.size(), 2u) << service_.err();
  const boost::json::object entry = boost::json::parse(log[0]).as_object();
  EXPECT_EQ(entry.at("level").as_string(), "warn");
  EXPECT_EQ(entry.at("msg").as_string(),
            "Setting holds a control character: write each backslash in a path as \\\\");
  EXPECT_EQ(entry.at("key").as_string(), "spoilerLocation");
  expectSeed("/nospoiler", "7");
}

// The log entries' level, msg and key ("" when it has none).
struct Entry {
  std::string level;
  std::string msg;
  std::string key;
};
std::vector<Entry> entries(const std::string& log) {
  std::vector<Entry> out;
  for (const std::string& line : lines(log)) {
    const boost::json::object o = boost::json::parse(line).as_object();
    const auto* key = o.if_contains("key");
    out.push_back({std::string(o.at("level").as_string()), std::string(o.at("msg").as_string()),
                   key != nullptr ? std::string(key->as_string()) : ""});
  }
  return out;
}

// Paths that are wrong in ways the file system shows: one warning each,
// after what the settings text drew and before the welcome line; the
// service serves all the same, and a save that appears later is read.
TEST_F(SettingsPathsTest, PathsThatNameNothingUsefulWarnAtStartUpAndServiceServes) {
  fs::create_directory(dir_.path() / "empty");
  // The number of another spelling leaves the folder as set before it.
  startWith(R"({"saveFolder":"empty","SAVEFOLDER":1,"spoilerLocation":"~/Spoiler.log"})");
  const std::vector<Entry> log = entries(service_.err());
  ASSERT_EQ(log.size(), 4u) << service_.err();
  EXPECT_EQ(log[0].msg, "Ignoring setting of the wrong type");
  EXPECT_EQ(log[1].level, "warn");
  EXPECT_TRUE(log[1].msg.starts_with("Save folder holds no save yet")) << log[1].msg;
  EXPECT_EQ(log[1].key, "saveFolder");
  EXPECT_EQ(boost::json::parse(lines(service_.err())[1]).as_object().at("path").as_string(),
            "empty");
  EXPECT_EQ(log[2].level, "warn");
  EXPECT_TRUE(log[2].msg.starts_with("Path starts with '~'")) << log[2].msg;
  EXPECT_EQ(log[2].key, "spoilerLocation");
  EXPECT_EQ(log[3].msg, "Welcome to the Waymarrow!");

  // A folder with no save still gives the blank report.
  const std::optional<Response> blank = exchange(request("GET", "/nospoiler"));
  ASSERT_TRUE(blank.has_value());
  EXPECT_EQ(blank->statusLine, "HTTP/1.1 200 OK");
  writeFile(dir_.path() / "empty" / "Slot_1.tunic", "seed|8\n");
  expectSeed("/nospoiler", "8");
  EXPECT_EQ(lines(service_.err()).size(), 4u) << service_.err();
}

// A settings.json saved as ANSI: the path is named as not UTF-8 (and not
// also as missing), and the log in a folder is named as such.
TEST_F(SettingsPathsTest, PathNotInUtf8AndLogThatIsAFolderWarnAtStartUp) {
  startWith("{\"saveFolder\":\"J\xE4ger\",\"spoilerLocation\":\"saves\"}");
  const std::vector<Entry> log = entries(service_.err());
  ASSERT_EQ(log.size(), 3u) << service_.err();
  EXPECT_TRUE(log[0].msg.starts_with("Setting is not UTF-8")) << log[0].msg;
  EXPECT_EQ(log[0].key, "saveFolder");
  EXPECT_TRUE(log[1].msg.starts_with("Spoiler log is not a regular file")) << log[1].msg;
  EXPECT_EQ(log[1].key, "spoilerLocation");
  EXPECT_EQ(log[2].msg, "Welcome to the Waymarrow!");
}

// Windows paths as a player writes them in settings.json: backslashes
// doubled, a drive letter (Wine shows the Linux root as drive Z:), and the
// relative form with ".\".
TEST_F(SettingsPathsTest, DoubledBackslashPathsWorkAsGiven) {
  if (!targetIsWindows) GTEST_SKIP() << "only on Windows: a backslash is no separator on Linux";
  const std::string absolute = "Z:" + fs::absolute(dir_.path()).string();
  std::string doubled;
  for (const char c : absolute) doubled += c == '/' ? std::string("\\\\") : std::string(1, c);
  startWith(R"({"saveFolder":")" + doubled + R"(\\saves","spoilerLocation":".\\Spoiler.log"})");
  expectSeed("/nospoiler", "7");
  expectSeed("/spoiler", "7");
  EXPECT_EQ(lines(service_.err()).size(), 1u) << service_.err();
}

// The template a first run writes is never writable by group or others,
// whatever umask it is started under (000 is common in containers and on
// shared handhelds).
TEST(SettingsTemplate, ModeIsAtMost0755UnderAnyUmask) {
  WAYMARROW_SKIP_ON_WINDOWS("Windows has no mode bits to give the file");
  for (const mode_t mask : {mode_t{0}, mode_t{002}, mode_t{022}, mode_t{077}}) {
    SCOPED_TRACE(testing::Message() << "umask " << std::oct << mask);
    TempDir dir;
    Service service(dir.path());
    // The service inherits the umask in force when it is started.
    const mode_t previous = ::umask(mask);
    service.start();
    ::umask(previous);
    const std::optional<int> status = service.waitForExit();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 1);
    struct stat info{};
    ASSERT_EQ(::stat((dir.path() / "settings.json").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0755u & ~mask);
  }
}

}  // namespace
