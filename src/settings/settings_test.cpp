#include "settings/settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/platform.h"
#include "support/file_setup.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace waymarrow {
namespace {

using Kind = SettingsProblem::Kind;
using test_support::LogCapture;
using test_support::TempDir;

struct DecodeCase {
  const char* name;
  std::string text;
  std::string saveLocation;
  std::string spoilerLocation;
  std::vector<Kind> problems;
};

std::vector<Kind> kindsOf(const std::vector<SettingsProblem>& problems) {
  std::vector<Kind> kinds;
  for (const auto& p : problems) kinds.push_back(p.kind);
  return kinds;
}

// A problem's field of that key, which the test expects to be there.
const ProblemField* fieldOf(const SettingsProblem& p, std::string_view key) {
  for (const ProblemField& f : p.fields)
    if (f.key == key) return &f;
  ADD_FAILURE() << "no field \"" << key << "\" in \"" << p.message << "\"";
  return nullptr;
}
std::string textField(const SettingsProblem& p, std::string_view key) {
  const ProblemField* f = fieldOf(p, key);
  return f != nullptr ? std::get<std::string>(f->value) : "";
}
std::int64_t numberField(const SettingsProblem& p, std::string_view key) {
  const ProblemField* f = fieldOf(p, key);
  return f != nullptr ? std::get<std::int64_t>(f->value) : -1;
}

const std::string bothSet = R"({"saveFolder":"/saves","spoilerLocation":"/log.txt"})";

const DecodeCase decodeCases[] = {
    // The plain file, and each member alone.
    {"both members", bothSet, "/saves", "/log.txt", {}},
    {"only saveFolder", R"({"saveFolder":"/saves"})", "/saves", "", {}},
    {"empty object", "{}", "", "", {}},
    {"the template", std::string(settingsTemplate), "", "", {}},
    {"leading white space", " \t\r\n" + bothSet, "/saves", "/log.txt", {}},
    {"escapes resolved", R"({"saveFolder":"C:\\Games\\Saves\u00e9\n\/"})",
     "C:\\Games\\Saves\xC3\xA9\n/", "", {}},
    {"escaped NUL kept", R"({"spoilerLocation":"Spoiler.log\u0000.bak"})", "",
     std::string("Spoiler.log\0.bak", 16), {}},

    // Key matching: exact, else simple case folding; anything else ignored.
    {"keys in capitals", R"({"SAVEFOLDER":"a","SPOILERLOCATION":"b"})", "a", "b", {}},
    {"keys in mixed case", R"({"SaveFolder":"a","spoilerlocation":"b"})", "a", "b", {}},
    {"long s folds onto s", "{\"\xC5\xBF" "aveFolder\":\"a\",\"\\u017fpoilerLocation\":\"b\"}",
     "a", "b", {}},
    // SaveLocation is another key; SpoilerLocation differs only in case.
    {"record field names", R"({"SaveLocation":"a","SpoilerLocation":"b"})", "", "b", {}},
    {"near misses ignored",
     R"({"saveFolder ":"a"," saveFolder":"a","save_folder":"a","saveFolders":"a","saveFolde":"a"})",
     "", "", {}},
    {"dotless i does not fold onto i", "{\"spo\xC4\xB1lerLocation\":\"b\"}", "", "", {}},
    {"other keys of any type ignored", R"({"x":1,"y":[true,{"z":null}],"saveFolder":"a"})", "a",
     "", {}},
    {"nested saveFolder is not a setting", R"({"x":{"saveFolder":"inner"}})", "", "", {}},

    // Later member wins, whatever spelling the earlier one used.
    {"exact then folded", R"({"saveFolder":"a","SAVEFOLDER":"b"})", "b", "", {}},
    {"folded then exact", R"({"SAVEFOLDER":"b","saveFolder":"a"})", "a", "", {}},
    {"exact, folded, exact", R"({"saveFolder":"a","SAVEFOLDER":"b","saveFolder":"c"})", "c", "",
     {}},

    // null leaves the field; other types leave it and are reported.
    {"null saveFolder", R"({"saveFolder":null,"spoilerLocation":"b"})", "", "b", {}},
    {"null after a string", R"({"saveFolder":"a","saveFolder":null})", "a", "", {}},
    {"number saveFolder", R"({"saveFolder":1,"spoilerLocation":"b"})", "", "b",
     {Kind::WrongType}},
    {"wrong type after a string", R"({"saveFolder":"a","SaveFolder":true})", "a", "",
     {Kind::WrongType}},
    {"object and array values",
     R"({"saveFolder":{"saveFolder":"inner"},"spoilerLocation":["b"]})", "", "",
     {Kind::WrongType, Kind::WrongType}},
    {"huge numbers are numbers",
     R"({"saveFolder":1e400,"spoilerLocation":123456789012345678901234567890,"x":-0.5e-400})",
     "", "", {Kind::WrongType, Kind::WrongType}},
    {"members after a wrong type still apply", R"({"saveFolder":false,"SPOILERLOCATION":"b"})",
     "", "b", {Kind::WrongType}},

    // Only the first value is read.
    {"second object ignored", bothSet + R"({"saveFolder":"other"})", "/saves", "/log.txt", {}},
    {"stray text ignored", bothSet + "\n}} garbage \\ \xFF", "/saves", "/log.txt", {}},

    // Malformed JSON sets nothing at all.
    {"empty text", "", "", "", {Kind::Malformed}},
    {"white space only", " \n ", "", "", {Kind::Malformed}},
    {"byte-order mark", "\xEF\xBB\xBF" + bothSet, "", "", {Kind::Malformed}},
    {"single backslashes", R"({"spoilerLocation":"b","saveFolder":"C:\Games\Saves"})", "", "",
     {Kind::Malformed}},
    {"missing closing brace", R"({"saveFolder":"a","spoilerLocation":"b")", "", "",
     {Kind::Malformed}},
    {"trailing comma", R"({"saveFolder":"a",})", "", "", {Kind::Malformed}},
    {"broken value after a good member", R"({"saveFolder":"a","spoilerLocation":tru})", "", "",
     {Kind::Malformed}},
    {"wrong type inside malformed text is not reported", R"({"saveFolder":1,)", "", "",
     {Kind::Malformed}},
    {"raw control byte in a string", "{\"saveFolder\":\"a\tb\"}", "", "", {Kind::Malformed}},
    {"deep nesting in an ignored member",
     R"({"x":)" + std::string(200, '[') + std::string(200, ']') + R"(,"saveFolder":"a"})", "a",
     "", {}},

    // A first value that is no object sets nothing.
    {"array of an object", "[" + bothSet + "]", "", "", {Kind::NotAnObject}},
    {"string", R"("saveFolder")", "", "", {Kind::NotAnObject}},
    {"number followed by text", "42abc", "", "", {Kind::NotAnObject}},
    {"null", "null", "", "", {Kind::NotAnObject}},

    // Invalid UTF-8 is let through, each bad byte read as U+FFFD, and the
    // setting it went into is said not to be UTF-8.
    {"invalid byte", "{\"saveFolder\":\"a\xFF" "b\"}", "a\xEF\xBF\xBD" "b", "", {Kind::NotUtf8}},
    {"truncated sequence", "{\"saveFolder\":\"\xE2\x82\"}", "\xEF\xBF\xBD\xEF\xBF\xBD", "",
     {Kind::NotUtf8}},
    {"encoded surrogate", "{\"saveFolder\":\"\xED\xA0\x80\"}",
     "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", "", {Kind::NotUtf8}},
    {"overlong form", "{\"saveFolder\":\"\xC0\xAF\"}", "\xEF\xBF\xBD\xEF\xBF\xBD", "",
     {Kind::NotUtf8}},
    {"valid multibyte kept", "{\"saveFolder\":\"\xC3\xA9\xF0\x9D\x84\x9E\"}",
     "\xC3\xA9\xF0\x9D\x84\x9E", "", {}},
    {"invalid byte in a key", "{\"saveFolder\xFF\":\"a\"}", "", "", {}},
    {"invalid bytes in other members", "{\"x\":\"\xE4\",\"y\":[\"\xE4\"],\"saveFolder\":\"a\"}",
     "a", "", {}},
    // A file saved as ANSI: Latin-1 "\xE4" for "ä".
    {"both paths in Latin-1",
     "{\"saveFolder\":\"C:/J\xE4ger/saves\",\"spoilerLocation\":\"C:/J\xE4ger/Spoiler.log\"}",
     "C:/J\xEF\xBF\xBDger/saves", "C:/J\xEF\xBF\xBDger/Spoiler.log",
     {Kind::NotUtf8, Kind::NotUtf8}},
    // Only the string that set the field counts.
    {"UTF-8 string after a Latin-1 one", "{\"saveFolder\":\"\xE4\",\"SaveFolder\":\"\xC3\xA4\"}",
     "\xC3\xA4", "", {}},
    {"null after a Latin-1 string", "{\"saveFolder\":\"\xE4\",\"saveFolder\":null}",
     "\xEF\xBF\xBD", "", {Kind::NotUtf8}},
    // A replacement character written as such is UTF-8.
    {"U+FFFD as text and escape", "{\"saveFolder\":\"\xEF\xBF\xBD\\ufffd\"}",
     "\xEF\xBF\xBD\xEF\xBF\xBD", "", {}},

    // A \u escape of a lone surrogate reads as U+FFFD; pairs stay pairs.
    {"lone high surrogate at the end", R"({"saveFolder":"Jos\ud800"})", "Jos\xEF\xBF\xBD", "",
     {}},
    {"lone low surrogate", R"({"saveFolder":"\uDC00x"})", "\xEF\xBF\xBDx", "", {}},
    {"high surrogate before another escape", R"({"saveFolder":"\ud800\u0041\n"})",
     "\xEF\xBF\xBD" "A\n", "", {}},
    {"high surrogate before a pair", R"({"saveFolder":"\ud83d\ud83d\ude00"})",
     "\xEF\xBF\xBD\xF0\x9F\x98\x80", "", {}},
    {"pair kept", R"({"saveFolder":"\uD83D\uDE00","spoilerLocation":"\udfff"})",
     "\xF0\x9F\x98\x80", "\xEF\xBF\xBD", {}},
    {"escaped backslash before u", R"({"saveFolder":"\\ud800\"\ud800"})",
     "\\ud800\"\xEF\xBF\xBD", "", {}},
    {"lone surrogate in a key", R"({"save\ud800Folder":"a","\ud800":"b"})", "", "", {}},
    {"lone surrogate in an ignored member", R"({"x":["\udbff"],"saveFolder":"a"})", "a", "",
     {}},
};

TEST(SettingsDecode, Table) {
  for (const DecodeCase& c : decodeCases) {
    SCOPED_TRACE(c.name);
    const DecodedSettings d = decodeSettings(c.text);
    EXPECT_EQ(d.settings.SaveLocation, c.saveLocation);
    EXPECT_EQ(d.settings.SpoilerLocation, c.spoilerLocation);
    EXPECT_EQ(kindsOf(d.problems), c.problems);
  }
}

TEST(SettingsDecode, MalformedNamesLineAndColumn) {
  // The 'G' after the single backslash is where the text stops being JSON.
  const DecodedSettings d = decodeSettings("{\n  \"saveFolder\": \"C:\\Games\"\n}");
  ASSERT_EQ(d.problems.size(), 1u);
  const SettingsProblem& p = d.problems[0];
  EXPECT_EQ(p.message, "Could not read settings.json: not valid JSON");
  EXPECT_EQ(numberField(p, "line"), 2);
  EXPECT_EQ(numberField(p, "column"), 21);
  EXPECT_NE(textField(p, "error").find("backslash"), std::string::npos) << textField(p, "error");

  // Columns count characters, not bytes.
  const DecodedSettings wide = decodeSettings("{\"\xC3\xA9\xC3\xA9\": x}");
  ASSERT_EQ(wide.problems.size(), 1u);
  EXPECT_EQ(numberField(wide.problems[0], "line"), 1);
  EXPECT_EQ(numberField(wide.problems[0], "column"), 8);

  // An escaped backslash before the fault is no hint of a pasted path.
  const DecodedSettings escaped = decodeSettings("{\"saveFolder\": \"C:\\\\\n\"}");
  ASSERT_EQ(escaped.problems.size(), 1u);
  EXPECT_EQ(textField(escaped.problems[0], "error").find("backslash"), std::string::npos)
      << textField(escaped.problems[0], "error");

  // A file saved with a byte-order mark: said in so many words.
  const DecodedSettings marked = decodeSettings("\xEF\xBB\xBF" + bothSet);
  ASSERT_EQ(marked.problems.size(), 1u);
  EXPECT_EQ(numberField(marked.problems[0], "column"), 1);
  EXPECT_TRUE(textField(marked.problems[0], "error").ends_with(
      "; the file starts with a byte-order mark: save it as UTF-8 without one"))
      << textField(marked.problems[0], "error");
  EXPECT_EQ(textField(d.problems[0], "error").find("byte-order"), std::string::npos)
      << textField(d.problems[0], "error");

  const DecodedSettings empty = decodeSettings("");
  ASSERT_EQ(empty.problems.size(), 1u);
  EXPECT_EQ(numberField(empty.problems[0], "line"), 1);
  EXPECT_EQ(numberField(empty.problems[0], "column"), 1);
  EXPECT_FALSE(textField(empty.problems[0], "error").empty());
}

// The hints that follow the parser's own words, each naming its cause.
TEST(SettingsDecode, MalformedFileHintsAtTheLikelyCause) {
  const std::string backslash = "; write each backslash in a path as \\\\";
  const std::string utf16 = "; the file is UTF-16: save it as UTF-8";
  // Notepad's "Unicode", and its big-endian form: a mark, then two bytes a
  // character.
  const auto asUtf16 = [](std::string_view ascii, bool bigEndian) {
    std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (const char c : ascii) out += bigEndian ? std::string{'\0', c} : std::string{c, '\0'};
    return out;
  };
  const struct {
    const char* name;
    std::string text;
    std::string hint;  // what the "error" field ends with; "" for no hint
  } cases[] = {
      {"backslash before a letter that opens no escape", R"({"saveFolder":"C:\Games"})",
       backslash},
      {"backslash before a capital U", R"({"saveFolder":"C:\Users\you"})", backslash},
      {"\\u before a letter that is no hex digit", R"({"saveFolder":"C:\users\you\saves"})",
       backslash},
      {"\\u before hex digits and then a letter", R"({"saveFolder":"C:\ubisoft\saves"})",
       backslash},
      {"\\u cut short by the string's end", R"({"saveFolder":"C:\u12"})", backslash},
      {"\\u after an escaped backslash", R"({"saveFolder":"C:\\\users"})", backslash},
      {"\\u cut short after three hex digits", R"({"saveFolder":"C:\u123"})", backslash},
      {"no backslash", R"({"saveFolder":"C:/Games",})", ""},
      {"whole \\u escape before the fault", R"({"saveFolder":"\u0041)", ""},
      {"escaped backslash before the fault", "{\"saveFolder\": \"C:\\\\\n\"}", ""},
      {"UTF-16, little-endian", asUtf16(R"({"saveFolder":"saves"})", false), utf16},
      {"UTF-16, big-endian", asUtf16(R"({"saveFolder":"saves"})", true), utf16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const DecodedSettings d = decodeSettings(c.text);
    ASSERT_EQ(kindsOf(d.problems), std::vector<Kind>{Kind::Malformed});
    const std::string error = textField(d.problems[0], "error");
    if (c.hint.empty()) {
      EXPECT_EQ(error.find(';'), std::string::npos) << error;
    } else {
      EXPECT_TRUE(error.ends_with(c.hint)) << error;
      EXPECT_EQ(error.find(';'), error.size() - c.hint.size()) << "one hint only: " << error;
    }
  }
  // The mark is where a UTF-16 file stops being JSON.
  const DecodedSettings utf16File = decodeSettings(asUtf16("{}", false));
  ASSERT_EQ(utf16File.problems.size(), 1u);
  EXPECT_EQ(numberField(utf16File.problems[0], "line"), 1);
  EXPECT_EQ(numberField(utf16File.problems[0], "column"), 1);
}

TEST(SettingsDecode, ProblemsNameKeyAndType) {
  const DecodedSettings d =
      decodeSettings(R"({"SAVEFOLDER":[1],"spoilerLocation":{},"saveFolder":2.5,"x":true})");
  ASSERT_EQ(d.problems.size(), 3u);
  EXPECT_EQ(d.problems[0].message, "Ignoring setting of the wrong type");
  EXPECT_EQ(textField(d.problems[0], "key"), "SAVEFOLDER");
  EXPECT_EQ(textField(d.problems[0], "type"), "array");
  EXPECT_EQ(textField(d.problems[1], "key"), "spoilerLocation");
  EXPECT_EQ(textField(d.problems[1], "type"), "object");
  EXPECT_EQ(textField(d.problems[2], "key"), "saveFolder");
  EXPECT_EQ(textField(d.problems[2], "type"), "number");

  const DecodedSettings notObject = decodeSettings("[]");
  ASSERT_EQ(notObject.problems.size(), 1u);
  EXPECT_EQ(textField(notObject.problems[0], "type"), "array");
}

// Inside the outermost object, one array fewer than the limit still reads.
TEST(SettingsDecode, NestingUpToTheLimitReadsAndDeeperIsRefusedNamingIt) {
  const auto nested = [](std::size_t arrays) {
    return R"({"x":)" + std::string(arrays, '[') + std::string(arrays, ']') +
           R"(,"saveFolder":"a"})";
  };
  const DecodedSettings fits = decodeSettings(nested(settingsDepthLimit - 1));
  EXPECT_EQ(fits.settings.SaveLocation, "a");
  EXPECT_TRUE(fits.problems.empty());

  const DecodedSettings deep = decodeSettings(nested(settingsDepthLimit));
  EXPECT_EQ(deep.settings.SaveLocation, "");
  ASSERT_EQ(deep.problems.size(), 1u);
  const SettingsProblem& p = deep.problems[0];
  EXPECT_EQ(p.kind, Kind::Malformed);
  EXPECT_EQ(p.message, "Could not read settings.json: nested too deeply");
  EXPECT_EQ(textField(p, "error"), "more than 10000 arrays and objects inside one another");
  EXPECT_EQ(numberField(p, "line"), 1);
  // At the bracket that goes one level too deep.
  EXPECT_EQ(numberField(p, "column"), static_cast<long>(5 + settingsDepthLimit));
}

struct PathCase {
  const char* name;
  Settings settings;
  std::vector<std::pair<Kind, std::string>> problems;  // kind, key
};

TEST(SettingsPaths, EmptyPathsAndControlCharactersAreProblems) {
  const PathCase cases[] = {
      {"both set", {"C:\\Games\\Saves", "/log.txt"}, {}},
      {"the template", {"", ""},
       {{Kind::EmptyPath, "saveFolder"}, {Kind::EmptyPath, "spoilerLocation"}}},
      {"only the folder set", {"saves", ""}, {{Kind::EmptyPath, "spoilerLocation"}}},
      // "C:\temp\new" written with single backslashes is valid JSON.
      {"tab and line feed", {"C:\temp\new", "log"}, {{Kind::ControlCharacter, "saveFolder"}}},
      {"NUL", {"a", std::string("log\0", 4)}, {{Kind::ControlCharacter, "spoilerLocation"}}},
      {"unit separator and DEL", {"a\x1F", "b\x7F"},
       {{Kind::ControlCharacter, "saveFolder"}, {Kind::ControlCharacter, "spoilerLocation"}}},
      {"blanks and non-ASCII are no control characters", {" a b ", "\xC3\xA9\xC2\x85"}, {}},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::pair<Kind, std::string>> found;
    for (const SettingsProblem& p : pathProblems(c.settings))
      found.emplace_back(p.kind, textField(p, "key"));
    EXPECT_EQ(found, c.problems);
  }
}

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

TEST_F(SettingsLoad, MalformedFileWarnsWithPosition) {
  write("{\"saveFolder\": \"C:\\Games\"}");
  const LogCapture capture;
  const Settings s = loadSettings();
  const std::string log = capture.text();
  EXPECT_EQ(s.SaveLocation, "");
  EXPECT_NE(log.find(R"("msg":"Could not read settings.json: not valid JSON","error":")"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find(R"("line":1,"column":20)"), std::string::npos) << log;
  // One warning for the file, one for each field it left empty.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 3) << log;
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
  const std::string reason = platform::errorText(test_support::systemErrors().missingFile);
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
