#include "settings/settings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "settings/load_settings.h"

namespace waymarrow {
namespace {

using Kind = SettingsProblem::Kind;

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
const OwnedLogField* fieldOf(const SettingsProblem& p, std::string_view key) {
  for (const OwnedLogField& f : p.fields)
    if (f.key == key) return &f;
  ADD_FAILURE() << "no field \"" << key << "\" in \"" << p.message << "\"";
  return nullptr;
}
std::string textField(const SettingsProblem& p, std::string_view key) {
  const OwnedLogField* f = fieldOf(p, key);
  return f != nullptr ? std::get<std::string>(f->value) : "";
}
std::int64_t numberField(const SettingsProblem& p, std::string_view key) {
  const OwnedLogField* f = fieldOf(p, key);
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

    // Key matching: exact, else simple case folding; any other key is
    // ignored and reported.
    {"keys in capitals", R"({"SAVEFOLDER":"a","SPOILERLOCATION":"b"})", "a", "b", {}},
    {"keys in mixed case", R"({"SaveFolder":"a","spoilerlocation":"b"})", "a", "b", {}},
    {"long s folds onto s", "{\"\xC5\xBF" "aveFolder\":\"a\",\"\\u017fpoilerLocation\":\"b\"}",
     "a", "b", {}},
    // SaveLocation is another key; SpoilerLocation differs only in case.
    {"record field names", R"({"SaveLocation":"a","SpoilerLocation":"b"})", "", "b",
     {Kind::UnknownKey}},
    {"near misses ignored",
     R"({"saveFolder ":"a"," saveFolder":"a","save_folder":"a","saveFolders":"a","saveFolde":"a"})",
     "", "", std::vector<Kind>(5, Kind::UnknownKey)},
    {"dotless i does not fold onto i", "{\"spo\xC4\xB1lerLocation\":\"b\"}", "", "",
     {Kind::UnknownKey}},
    {"other keys of any type ignored", R"({"x":1,"y":[true,{"z":null}],"saveFolder":"a"})", "a",
     "", {Kind::UnknownKey, Kind::UnknownKey}},
    {"nested saveFolder is not a setting", R"({"x":{"saveFolder":"inner"}})", "", "",
     {Kind::UnknownKey}},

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
     "", "", {Kind::WrongType, Kind::WrongType, Kind::UnknownKey}},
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
     "", {Kind::UnknownKey}},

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
    {"invalid byte in a key", "{\"saveFolder\xFF\":\"a\"}", "", "", {Kind::UnknownKey}},
    {"invalid bytes in other members", "{\"x\":\"\xE4\",\"y\":[\"\xE4\"],\"saveFolder\":\"a\"}",
     "a", "", {Kind::UnknownKey, Kind::UnknownKey}},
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
    {"lone surrogate in a key", R"({"save\ud800Folder":"a","\ud800":"b"})", "", "",
     {Kind::UnknownKey, Kind::UnknownKey}},
    {"lone surrogate in an ignored member", R"({"x":["\udbff"],"saveFolder":"a"})", "a", "",
     {Kind::UnknownKey}},
};

TEST(SettingsDecode, Table) {
  for (const DecodeCase& c : decodeCases) {
    SCOPED_TRACE(c.name);
    const DecodedSettings d = decodeSettings(c.text);
    EXPECT_EQ(d.settings.SaveLocation, c.saveLocation);
    EXPECT_EQ(d.settings.SpoilerLocation, c.spoilerLocation);
    EXPECT_EQ(kindsOf(d.problems), c.problems);
    // A file refused as a whole gives its one problem.
    const bool refused =
        c.problems.size() == 1 &&
        (c.problems[0] == Kind::Malformed || c.problems[0] == Kind::NotAnObject);
    EXPECT_EQ(d.refused, refused);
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
  const std::string braceComma = "; remove the comma before the closing brace";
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
      {"no backslash", R"({"saveFolder":"C:/Games")", ""},
      {"comma before the closing brace", R"({"saveFolder":"C:/Games",})", braceComma},
      {"comma, then white space and the brace", "{\n\t\"saveFolder\": \"a\",\r\n \n}", braceComma},
      {"comma before a closing bracket", R"({"x":[1, ],"saveFolder":"a"})",
       "; remove the comma before the closing bracket"},
      {"two commas", R"({"saveFolder":"a",,})", ""},
      {"a comma, then no member", R"({"saveFolder":"a",)", ""},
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
  ASSERT_EQ(d.problems.size(), 4u);
  EXPECT_EQ(d.problems[0].message, "Ignoring setting of the wrong type");
  EXPECT_EQ(d.problems[0].key, "SAVEFOLDER");
  EXPECT_EQ(textField(d.problems[0], "type"), "array");
  EXPECT_EQ(d.problems[1].key, "spoilerLocation");
  EXPECT_EQ(textField(d.problems[1], "type"), "object");
  EXPECT_EQ(d.problems[2].key, "saveFolder");
  EXPECT_EQ(textField(d.problems[2], "type"), "number");
  EXPECT_EQ(d.problems[3].kind, Kind::UnknownKey);
  EXPECT_EQ(d.problems[3].key, "x");

  const DecodedSettings notObject = decodeSettings("[]");
  ASSERT_EQ(notObject.problems.size(), 1u);
  EXPECT_EQ(textField(notObject.problems[0], "type"), "array");
  EXPECT_EQ(notObject.problems[0].key, "");
}

// Inside the outermost object, one array fewer than the limit still reads.
TEST(SettingsDecode, NestingUpToTheLimitReadsAndDeeperIsRefusedNamingIt) {
  const auto nested = [](std::size_t arrays) {
    return R"({"x":)" + std::string(arrays, '[') + std::string(arrays, ']') +
           R"(,"saveFolder":"a"})";
  };
  const DecodedSettings fits = decodeSettings(nested(settingsDepthLimit - 1));
  EXPECT_EQ(fits.settings.SaveLocation, "a");
  EXPECT_EQ(kindsOf(fits.problems), std::vector<Kind>{Kind::UnknownKey});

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

// The template with a comma left after the last member, as a player might
// leave it: the parser stops at the brace on the next line.
TEST(SettingsDecode, CommaAfterTheLastMemberIsNamed) {
  const DecodedSettings d =
      decodeSettings("{\n\t\"saveFolder\": \"saves\",\n\t\"spoilerLocation\": \"Spoiler.log\",\n}");
  ASSERT_EQ(kindsOf(d.problems), std::vector<Kind>{Kind::Malformed});
  EXPECT_TRUE(d.refused);
  EXPECT_EQ(d.settings.SaveLocation, "");
  EXPECT_EQ(textField(d.problems[0], "error"),
            "syntax error; remove the comma before the closing brace");
  EXPECT_EQ(numberField(d.problems[0], "line"), 4);
  EXPECT_EQ(numberField(d.problems[0], "column"), 1);
}

// A key that is neither setting is said with the key as written and the
// setting it is nearest to, letter case aside: the one that holds it (a
// key cut short), else the one fewest slips away, a transposition one.
TEST(SettingsDecode, UnknownKeyNamesTheSettingItResembles) {
  const struct {
    std::string key;
    std::string_view nearest;
  } cases[] = {
      {"spoilerLog", spoilerLocationKey},
      {"SPOILER_LOCATION", spoilerLocationKey},
      {"spoilerLocatoin", spoilerLocationKey},
      {"saveFodler", saveFolderKey},
      {"save folder", saveFolderKey},
      {"saveFolderPath", saveFolderKey},
      {"SaveFolders", saveFolderKey},
      {"spoiler", spoilerLocationKey},
      {"Location", spoilerLocationKey},
      {"folder", saveFolderKey},
      {"savePath", saveFolderKey},
      {"e", saveFolderKey},
      {"", saveFolderKey},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    const DecodedSettings d = decodeSettings("{\"" + c.key + "\":\"a\"}");
    ASSERT_EQ(kindsOf(d.problems), std::vector<Kind>{Kind::UnknownKey});
    EXPECT_EQ(d.problems[0].key, c.key);
    EXPECT_EQ(d.problems[0].message,
              "Ignoring unknown setting: did you mean " + std::string(c.nearest) + "?");
    EXPECT_TRUE(d.problems[0].fields.empty());
  }
  // Only the outermost object's keys are settings; its members stay in
  // the file's order with those of the wrong type.
  const DecodedSettings mixed =
      decodeSettings(R"({"saveFolder":1,"spoilerLog":{"inner":"x"},"spoilerLocation":"b"})");
  EXPECT_EQ(kindsOf(mixed.problems), (std::vector<Kind>{Kind::WrongType, Kind::UnknownKey}));
  EXPECT_EQ(mixed.settings.SpoilerLocation, "b");
}

// However many stray members a file holds, the first few are told and the
// rest counted in one more problem.
TEST(SettingsDecode, StrayMembersBeyondTheLimitAreCounted) {
  std::string text = "{";
  for (std::size_t i = 0; i < memberProblemLimit + 5; ++i)
    text += (i % 2 == 0 ? R"("saveFolder":1,)" : R"("k":"v",)");
  text += R"("spoilerLocation":"b"})";
  const DecodedSettings d = decodeSettings(text);
  ASSERT_EQ(d.problems.size(), memberProblemLimit + 1);
  EXPECT_EQ(d.problems[0].kind, Kind::WrongType);
  EXPECT_EQ(d.problems[1].kind, Kind::UnknownKey);
  const SettingsProblem& more = d.problems.back();
  EXPECT_EQ(more.kind, Kind::MoreMemberProblems);
  EXPECT_EQ(more.message, "More members of settings.json are ignored, not listed here");
  EXPECT_EQ(numberField(more, "count"), 5);
  EXPECT_EQ(d.settings.SpoilerLocation, "b");

  std::string exactlyTheLimit = "{";
  for (std::size_t i = 0; i < memberProblemLimit; ++i) exactlyTheLimit += R"("k":1,)";
  const DecodedSettings atTheLimit = decodeSettings(exactlyTheLimit + R"("saveFolder":"a"})");
  EXPECT_EQ(kindsOf(atTheLimit.problems), std::vector<Kind>(memberProblemLimit, Kind::UnknownKey));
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
    for (const SettingsProblem& p : pathProblems(c.settings)) found.emplace_back(p.kind, p.key);
    EXPECT_EQ(found, c.problems);
  }
}

}  // namespace
}  // namespace waymarrow
