#include "routes/routes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <chrono>
#include <vector>

#include <boost/json.hpp>

#include "log/logger.h"
#include "report/indent.h"
#include "report/json.h"
#include "support/file_setup.h"
#include "support/log_capture.h"
#include "support/reader_checks.h"
#include "support/route_outcome.h"
#include "support/temp_dir.h"

namespace waymarrow {

// Names a header in a failure message.
void PrintTo(const Header& header, std::ostream* out) {
  *out << header.name << ": " << header.value;
}

namespace {

// A small report that differs between routes by its scene name. The rest is fixed, so calling it
// again with the same name gives the expected value for a reply.
Save knownSave(const std::string& scene) {
  Save s;
  s.Scene = scene;
  s.Debug.Seed = "12345";
  s.Totals.Checks.Total = 3;
  s.Scenes[s.text.copyOf(scene)].Checks["a <chest> & b"] = true;
  // Naming the key is enough to create the entry: a scene without checks is part of the report
  // too.
  s.Scenes["Empty"];
  return s;
}

// Two hand-made routes whose readers return reports that tell them apart.
RouteTable fakeRoutes() {
  // Both memos stay null, so route builds the report on each GET and neither looks for a kept
  // reply nor publishes one.
  RouteTable routes;
  routes.push_back({.path = "/spoiler",
                    .debugMessage = "Running /spoiler",
                    .read = [] { return RouteInputs{}; },
                    .build = [](const RouteInputs&) { return knownSave("Spoiler Scene"); }});
  routes.push_back({.path = "/nospoiler",
                    .debugMessage = "Running /nospoiler",
                    .read = [] { return RouteInputs{}; },
                    .build = [](const RouteInputs&) { return knownSave("Nospoiler Scene"); }});
  return routes;
}

// A refusal's compact body ends in a line feed, as a report's does.
constexpr const char* notFound = "{\"message\":\"Not Found\"}\n";
constexpr const char* notAllowed = "{\"message\":\"Method Not Allowed\"}\n";

using Headers = std::vector<Header>;

// One row of the table: a request and the whole reply it must get. Headers are compared as a list,
// so their order counts.
struct ReplyCase {
  const char* method;
  const char* target;
  int status;
  Headers headers;
  std::string body;
};

// The line feed is not part of the report's JSON; the route adds it after the report is written.
std::string reportBody(const std::string& scene) { return test_support::reportJson(knownSave(scene)) + "\n"; }

TEST(Routes, ReplyTable) {
  const std::string spoilerReport = reportBody("Spoiler Scene");
  const std::string nospoilerReport = reportBody("Nospoiler Scene");
  const Header allow{"Allow", "OPTIONS, GET"};
  const Header jsonType{"Content-Type", "application/json; charset=UTF-8"};
  const Headers json{jsonType};
  const Headers allowJson{allow, jsonType};
  const Headers allowOnly{allow};
  const Headers none;
  const ReplyCase cases[] = {
      {"GET", "/spoiler", 200, json, spoilerReport},
      {"GET", "/nospoiler", 200, json, nospoilerReport},
      {"GET", "/nospoiler?x=1&y", 200, json, nospoilerReport},
      {"GET", "/nospoiler?", 200, json, nospoilerReport},
      {"GET", "/nospoiler?Pretty", 200, json, nospoilerReport},
      {"OPTIONS", "/spoiler", 204, allowOnly, ""},
      {"OPTIONS", "/nospoiler?pretty", 204, allowOnly, ""},
      {"HEAD", "/spoiler", 405, allowOnly, ""},
      {"HEAD", "/nospoiler?pretty", 405, allowOnly, ""},
      {"POST", "/spoiler", 405, allowJson, notAllowed},
      {"PUT", "/nospoiler", 405, allowJson, notAllowed},
      {"DELETE", "/spoiler", 405, allowJson, notAllowed},
      {"PATCH", "/spoiler?a=b", 405, allowJson, notAllowed},
      {"get", "/spoiler", 405, allowJson, notAllowed},
      {"Get", "/nospoiler", 405, allowJson, notAllowed},
      {"BREW", "/nospoiler", 405, allowJson, notAllowed},
      {"GET", "/spoiler/", 404, json, notFound},
      {"GET", "/Spoiler", 404, json, notFound},
      {"GET", "/", 404, json, notFound},
      {"GET", "/favicon.ico", 404, json, notFound},
      {"GET", "/%73poiler", 404, json, notFound},
      {"GET", "//spoiler", 404, json, notFound},
      {"GET", "/spoilerx", 404, json, notFound},
      {"GET", "/spoiler#x", 404, json, notFound},
      {"GET", "/nospoiler/..", 404, json, notFound},
      {"GET", "spoiler", 404, json, notFound},
      {"GET", "", 404, json, notFound},
      {"GET", "*", 404, json, notFound},
      {"POST", "/other", 404, json, notFound},
      {"OPTIONS", "/other", 404, json, notFound},
      {"HEAD", "/", 404, none, ""},
      {"HEAD", "/Spoiler?pretty", 404, none, ""},
      {"OPTIONS", "*", 204, allowOnly, ""},
      {"OPTIONS", "/nospoiler", 204, allowOnly, ""},
      {"HEAD", "/nospoiler", 405, allowOnly, ""},
      {"POST", "/", 404, json, notFound},
      {"GET", "/spoiler?x=1", 200, json, spoilerReport},
      {"GET", "/?pretty", 404, json, "{\n  \"message\": \"Not Found\"\n}\n"},
      {"PUT", "/spoiler?pretty=0", 405, allowJson, "{\n  \"message\": \"Method Not Allowed\"\n}\n"},
      // Absolute form: the path after the host is what is matched.
      {"GET", "http://localhost:8000/nospoiler", 200, json, nospoilerReport},
      {"GET", "HTTP://[::1]:8000/spoiler?x", 200, json, spoilerReport},
      {"HEAD", "https://h/spoiler", 405, allowOnly, ""},
      {"GET", "http://localhost:8000/Spoiler", 404, json, notFound},
      {"GET", "http://localhost:8000", 404, json, notFound},
      {"GET", "http://h?/spoiler", 404, json, notFound},
      {"GET", "ftp://h/spoiler", 404, json, notFound},
      {"GET", "hTtPs://h/nospoiler", 200, json, nospoilerReport},
      {"GET", "http:/spoiler", 404, json, notFound},
      {"GET", "http:", 404, json, notFound},
  };
  const RouteTable routes = fakeRoutes();
  for (const ReplyCase& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.target);
    const Reply r = route(routes, c.method, c.target);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.headers, c.headers);
    EXPECT_EQ(r.body.text, c.body);
  }
}

TEST(Routes, PrettyReportIsTheIndentedCompactText) {
  const RouteTable routes = fakeRoutes();
  const std::string compact = reportBody("Nospoiler Scene");
  std::string indented;
  appendIndented(indented, compact);
  for (const char* target : {"/nospoiler?pretty", "/nospoiler?pretty=false", "/nospoiler?a&pretty=1",
                             "/nospoiler?p%72etty"}) {
    SCOPED_TRACE(target);
    const Reply r = route(routes, "GET", target);
    const std::string_view body = r.body.text;
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(body, indented);
    EXPECT_EQ(body.substr(0, 4), "{\n  ");
    ASSERT_GE(body.size(), 3u);
    EXPECT_EQ(body.substr(body.size() - 3), "\n}\n");
    // Same value as the compact form, and strings kept as the report wrote them.
    EXPECT_EQ(boost::json::parse(body), boost::json::parse(compact));
    EXPECT_NE(body.find("\"a \\u003cchest\\u003e \\u0026 b\": true"), std::string::npos);
  }
}

TEST(Routes, PrettyErrorBodies) {
  const RouteTable routes = fakeRoutes();
  EXPECT_EQ(route(routes, "GET", "/?pretty").body.text, "{\n  \"message\": \"Not Found\"\n}\n");
  EXPECT_EQ(route(routes, "POST", "/spoiler?x=%zz&pretty=").body.text,
            "{\n  \"message\": \"Method Not Allowed\"\n}\n");
  EXPECT_EQ(route(routes, "HEAD", "/?pretty").body.text, "");
}

// The reader is called after the path and method have been accepted, so a refused request never
// touches the files, and an exception from it leaves route before a reply exists.
TEST(Routes, ReaderFailurePassesThroughAndOnlyGetRunsIt) {
  int calls = 0;
  RouteTable routes;
  routes.push_back({.path = "/spoiler",
                    .debugMessage = "Running /spoiler",
                    .read = [&calls]() -> RouteInputs {
                      // Counted before the throw, so that a failing call is counted as well.
                      ++calls;
                      throw std::runtime_error("open /missing/log.txt: No such file or directory");
                    },
                    .build = [](const RouteInputs&) { return knownSave("never"); }});
  EXPECT_THROW(route(routes, "GET", "/spoiler?pretty"), std::runtime_error);
  EXPECT_EQ(calls, 1);
  for (const char* method : {"HEAD", "OPTIONS", "POST", "get"}) {
    SCOPED_TRACE(method);
    // These would throw if the reader ran: OPTIONS gets its 204 and the others their 405 first.
    // Lower-case "get" is not GET.
    EXPECT_NO_THROW(route(routes, method, "/spoiler"));
  }
  EXPECT_EQ(calls, 1);
}

struct PrettyCase {
  const char* query;
  bool pretty;
};

TEST(Routes, WantsPretty) {
  // Names are split at '&' and cut at the first '=', and must then equal "pretty" exactly, as sent
  // or decoded once. "p%2572etty" decodes to "p%72etty" and stops there. "pretty+" decodes to
  // seven characters, one too many. In "%&p%72etty" the first name is too short to be decoded at
  // all, and the search moves on to the second. A ';' does not separate parameters.
  const PrettyCase cases[] = {
      {"pretty", true},
      {"pretty=1", true},
      {"pretty=false", true},
      {"pretty=", true},
      {"a=1&pretty", true},
      {"pretty&a=1", true},
      {"&&pretty&&", true},
      {"p%72etty", true},
      {"%70%72%65%74%74%79=x", true},
      {"pre%74ty=%zz", true},      // a bad escape in the value does not matter
      {"%zz&pretty", true},        // nor one in another parameter's name
      {"%&p%72etty", true},
      {"pretty=a=b", true},
      {"", false},
      {"Pretty", false},
      {"PRETTY=1", false},
      {"%50retty", false},         // decodes to "Pretty"
      {"p%2572etty", false},       // decoded once only
      {"p%72etty%", false},        // malformed: this parameter is skipped
      {"p%72etty%zz", false},
      {"x=pretty", false},
      {"prettyy", false},
      {"prett", false},
      {"pretty+", false},          // '+' is a blank in a query name
      {"+pretty", false},
      {"pretty%20", false},
      {"pretty%00", false},
      {" pretty", false},
      {"a;pretty", false},
  };
  for (const PrettyCase& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(wantsPretty(c.query), c.pretty);
  }
}

TEST(Routes, MakeRoutesBindsEachReaderToItsSettingsCopy) {
  RouteTable routes;
  {
    Settings s;
    s.SaveLocation = "/nonexistent-waymarrow-saves";
    s.SpoilerLocation = "/nonexistent-waymarrow-spoiler.log";
    // The readers hold their own copy of the settings. The changes below and the end of the block
    // would show up in the failure messages if they held a reference instead.
    routes = makeRoutes(s);
    s.SaveLocation = "/changed";
    s.SpoilerLocation = "/changed";
  }
  ASSERT_EQ(routes.size(), 2u);
  EXPECT_EQ(routes[0].path, "/spoiler");
  EXPECT_EQ(routes[0].debugMessage, "Running /spoiler");
  EXPECT_EQ(routes[1].path, "/nospoiler");
  EXPECT_EQ(routes[1].debugMessage, "Running /nospoiler");

  // Neither path exists, so each reader fails naming the path it was given.
  auto failureOf = [&](const char* target) -> std::string {
    // Turns the exception into its text, so that the path named in it can be searched. The
    // fallback text holds neither path, so a read that succeeds fails the checks below.
    try {
      route(routes, "GET", target);
    } catch (const std::exception& e) {
      return e.what();
    }
    return "no failure";
  };
  EXPECT_NE(failureOf("/nospoiler").find("/nonexistent-waymarrow-saves"), std::string::npos);
  const std::string spoilerFailure = failureOf("/spoiler");
  // Both paths share this beginning, so this check accepts either failure; the next one tells them
  // apart.
  EXPECT_NE(spoilerFailure.find("/nonexistent-waymarrow-"), std::string::npos) << spoilerFailure;
  // The log is read before the save folder: with both missing, the log's
  // failure is the one raised.
  EXPECT_NE(spoilerFailure.find("/nonexistent-waymarrow-spoiler.log"), std::string::npos) << spoilerFailure;
}

// ------------------------------------------------ kept replies against building every one

using test_support::RouteOutcome;
using test_support::routeOutcome;

// Compares the log entries and the failure as well as the reply: a kept reply has to repeat what
// the build logged, and a failing read has to fail alike with both tables.
void expectSame(const RouteOutcome& kept, const RouteOutcome& built) {
  EXPECT_EQ(kept.status, built.status);
  EXPECT_EQ(kept.headers, built.headers);
  EXPECT_EQ(kept.body, built.body);
  EXPECT_EQ(kept.failure, built.failure);
  EXPECT_EQ(kept.log, built.log);
}

// Two route tables over the same folder and log, one keeping its last replies and one building
// each. The fixture is made anew for each test, so the memos start out empty.
class KeptReplies : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(dir_.path() / "saves");
    const Settings settings{dir_.file("saves"), dir_.file("Spoiler.log")};
    // Making the routes reads nothing, so the log need not exist yet; each test writes the files
    // before its first request.
    kept_ = makeRoutes(settings);
    built_ = makeRoutes(settings, KeepReplies::No);
  }

  std::string save(const std::string& name) const { return "saves/" + name; }

  test_support::TempDir dir_{"kept-replies"};
  RouteTable kept_;
  RouteTable built_;
};

// A log and saves that make both readers warn (a check of an unknown area, a
// door the log does not pair, a door the tables lack, a scene that cannot be
// translated: an error entry, with its stack) besides the plain report.
const std::string logV1 =
    "Seed: 31337\n"
    "\tx Cube Cave - Holy Cross Chest: Fairy\n"
    "\tx Nowhere - Chest: Fairy\n"
    "\t- Overworld - [West] Chest: Sword\n"
    "\t- Cube Cave Exit -- Stick House Exit\n"
    "\t- Nowhere Door -- Windmill Shop\n";
// The added line pairs a door that the save below has entered and the first log leaves unpaired,
// so the report's inputs change in substance and in size.
const std::string logV2 = logV1 + "\t- Windmill Exit -- Swamp Upper Entrance\n";
const std::string saveV1 =
    "seed|31337\nrandomizer|1\nrandomizer entrance rando enabled|1\n"
    "last spawn scene name|No Such Scene\n"
    "randomizer entered portal Cube Cave Exit|1\n"
    "randomizer entered portal Nowhere Door|1\n"
    "randomizer entered portal Windmill Exit|1\n"
    "randomizer entered portal Stick House Exit|1\n";
// Replaces the character before the first line feed: with '8', "seed|31337" becomes "seed|31338".
// The text needs a line feed with a character before it. Because the length stays the same, a memo
// has to notice the change by comparing bytes.
std::string withSeed(std::string text, char last) {
  text[text.find('\n') - 1] = last;  // the same length, one byte changed
  return text;
}

TEST_F(KeptReplies, SameRepliesAndLogLinesAsBuildingEveryOneWhileTheFilesChange) {
  namespace fs = std::filesystem;
  struct Step {
    const char* what;
    std::function<void()> change;
  };
  const Step steps[] = {
      {"first files", [&] { dir_.write("Spoiler.log", logV1), dir_.write(save("Slot_0.tunic"), saveV1); }},
      {"the save written again, same bytes", [&] { dir_.write(save("Slot_0.tunic"), saveV1); }},
      {"one byte of the save changed", [&] { dir_.write(save("Slot_0.tunic"), withSeed(saveV1, '8')); }},
      {"the log changed", [&] { dir_.write("Spoiler.log", logV2); }},
      {"one byte of the log changed", [&] { dir_.write("Spoiler.log", withSeed(logV2, '8')); }},
      {"then the save alone", [&] { dir_.write(save("Slot_0.tunic"), saveV1); }},
      {"the log changed back", [&] { dir_.write("Spoiler.log", logV1); }},
      {"a newer save of other name, same bytes",
       [&] {
         dir_.write(save("Slot_1.tunic"), withSeed(saveV1, '8'));
         ASSERT_EQ(test_support::setEntryTime(dir_.file(save("Slot_0.tunic")), 1'600'000'000, 0), "");
       }},
      {"an empty save", [&] { dir_.write(save("Slot_1.tunic"), ""); }},
      {"no save", [&] { fs::remove_all(dir_.path() / "saves"), fs::create_directory(dir_.path() / "saves"); }},
      {"a save again", [&] { dir_.write(save("Slot_0.tunic"), saveV1); }},
      {"no log", [&] { fs::remove(dir_.path() / "Spoiler.log"); }},
      {"the log back", [&] { dir_.write("Spoiler.log", logV1); }},
      {"no save folder", [&] { fs::remove_all(dir_.path() / "saves"); }},
  };
  const char* targets[] = {"/spoiler", "/spoiler?pretty", "/nospoiler", "/nospoiler?pretty"};
  bool sawWarnings = false;
  bool sawError = false;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    for (const char* target : targets) {
      SCOPED_TRACE(target);
      // Built every time, then kept: the first request after a change
      // builds, the second finds the reply kept. One call site for all, so
      // that an error entry's stack is the same for each.
      std::vector<RouteOutcome> outcomes;
      for (const RouteTable* routes : {&built_, &kept_, &kept_}) outcomes.push_back(routeOutcome(*routes, target));
      const RouteOutcome& built = outcomes[0];
      expectSame(outcomes[1], built);
      expectSame(outcomes[2], built);
      for (const std::string& entry : built.log) {
        sawWarnings = sawWarnings || entry.starts_with(std::to_string(static_cast<int>(LogLevel::Warn)));
        sawError = sawError || (entry.starts_with(std::to_string(static_cast<int>(LogLevel::Error))) &&
                                entry.find("routes_test.cpp") != std::string::npos);
      }
    }
  }
  EXPECT_TRUE(sawWarnings);
  EXPECT_TRUE(sawError);
}

TEST_F(KeptReplies, ARepeatedRequestSendsTheKeptBodyAndAChangeReplacesIt) {
  dir_.write("Spoiler.log", logV1);
  dir_.write(save("Slot_0.tunic"), saveV1);
  const Reply first = route(kept_, "GET", "/nospoiler");
  ASSERT_NE(first.body.owner, nullptr);
  const Reply again = route(kept_, "GET", "/nospoiler");
  EXPECT_EQ(again.body.text.data(), first.body.text.data());  // the same body, not a copy
  EXPECT_EQ(again.body.owner, first.body.owner);
  // Each layout and route has its own.
  const Reply pretty = route(kept_, "GET", "/nospoiler?pretty");
  EXPECT_NE(pretty.body.owner, first.body.owner);
  EXPECT_EQ(route(kept_, "GET", "/nospoiler?pretty=1").body.owner, pretty.body.owner);
  EXPECT_NE(route(kept_, "GET", "/spoiler").body.owner, first.body.owner);

  const std::string firstText(first.body.text);
  dir_.write(save("Slot_0.tunic"), withSeed(saveV1, '8'));
  const Reply changed = route(kept_, "GET", "/nospoiler");
  ASSERT_NE(changed.body.owner, nullptr);
  EXPECT_EQ(changed.body.text, route(built_, "GET", "/nospoiler").body.text);
  EXPECT_NE(changed.body.text, firstText);
  EXPECT_EQ(first.body.text, firstText);  // a reply still sending the old body keeps it whole
}

// The lines written, apart from their times.
std::vector<boost::json::object> linesOf(const RouteTable& routes, const char* target) {
  // Has to exist before the request runs, so that the lines are captured, and until they have been
  // read.
  const test_support::LogCapture capture;
  route(routes, "GET", target);
  std::vector<boost::json::object> entries = capture.entries();
  // The time is that of writing, so it differs even between equal requests; the remaining fields
  // must match.
  for (auto& entry : entries) entry.erase("ts");
  return entries;
}

TEST_F(KeptReplies, TheLogLinesOfAKeptReplyAreThoseOfABuiltOneApartFromTheirTimes) {
  dir_.write("Spoiler.log", logV1);
  dir_.write(save("Slot_0.tunic"), saveV1);
  // Earlier tests in this process may have used up this second's lines for
  // these messages: start in a window of the sampling of its own.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  for (const char* target : {"/spoiler", "/nospoiler?pretty"}) {
    SCOPED_TRACE(target);
    // Built every time; built and kept; sent as kept.
    std::vector<std::vector<boost::json::object>> logs;
    for (const RouteTable* routes : {&built_, &kept_, &kept_}) logs.push_back(linesOf(*routes, target));
    // Two empty logs would be equal too, so there must be something to compare.
    ASSERT_FALSE(logs[0].empty());
    EXPECT_EQ(logs[1], logs[0]);
    EXPECT_EQ(logs[2], logs[0]);
  }
}

// A request with the host it names. An absent host header and an empty one are different cases:
// the first is answered, the second refused. In the same way a null `refused` expects no warning,
// while an empty one expects a warning that names an empty host.
struct HostCase {
  const char* method;
  const char* target;
  std::optional<const char*> host;  // the Host header; none when not sent
  int status;
  Headers headers;
  std::string body;
  const char* refused = nullptr;  // the host the warning names
};

// Whom a request is for decides before anything else whether it is answered;
// an absolute target's authority counts in place of the Host header.
TEST(Routes, RequestsForAnotherHostAreForbidden) {
  const std::string report = reportBody("Nospoiler Scene");
  const std::string forbidden = "{\"message\":\"Forbidden\"}\n";
  const Headers json{{"Content-Type", "application/json; charset=UTF-8"}};
  const HostCase cases[] = {
      {"GET", "/nospoiler", "localhost:8000", 200, json, report},
      {"GET", "/nospoiler", "127.0.0.1:8000", 200, json, report},
      {"GET", "/nospoiler", "GamePC", 200, json, report},
      {"GET", "/nospoiler", std::nullopt, 200, json, report},
      {"GET", "/nospoiler", "attacker.example:8000", 403, json, forbidden, "attacker.example:8000"},
      {"GET", "/nospoiler", "", 403, json, forbidden, ""},
      {"GET", "/nospoiler", "gamepc.attacker.example", 403, json, forbidden, "gamepc.attacker.example"},
      {"GET", "/spoiler?pretty", "attacker.example", 403, json,
       "{\n  \"message\": \"Forbidden\"\n}\n", "attacker.example"},
      // Neither the path nor the method is looked at first.
      {"HEAD", "/spoiler", "attacker.example", 403, {}, "", "attacker.example"},
      {"POST", "/spoiler", "attacker.example", 403, json, forbidden, "attacker.example"},
      {"OPTIONS", "*", "attacker.example", 403, json, forbidden, "attacker.example"},
      {"GET", "/missing", "attacker.example", 403, json, forbidden, "attacker.example"},
      {"GET", "http://localhost:8000/nospoiler", "attacker.example", 200, json, report},
      {"GET", "http://localhost:8000/nospoiler", std::nullopt, 200, json, report},
      {"GET", "HTTP://[::1]:8000/nospoiler?x", "attacker.example", 200, json, report},
      {"GET", "http://attacker.example:8000/nospoiler", "localhost", 403, json, forbidden,
       "attacker.example:8000"},
      {"GET", "http://attacker.example/nospoiler", std::nullopt, 403, json, forbidden,
       "attacker.example"},
      {"GET", "https://attacker.example?pretty", "localhost", 403, json,
       "{\n  \"message\": \"Forbidden\"\n}\n", "attacker.example"},
      {"GET", "http://127.0.0.1@attacker.example/nospoiler", "localhost", 403, json, forbidden,
       "127.0.0.1@attacker.example"},
      {"GET", "http:///nospoiler", "localhost", 403, json, forbidden, ""},
      // Not an absolute http target: the Host header decides, the path is not found.
      {"GET", "ftp://attacker.example/nospoiler", "localhost", 404, json, notFound},
      // The host is the client's text: the warning carries it escaped.
      {"GET", "/nospoiler", "a\"b\\c\td", 403, json, forbidden, "a\"b\\c\td"},
  };
  const RouteTable routes = fakeRoutes();
  for (const HostCase& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.target + " Host: " + c.host.value_or("(none)"));
    Logger::ScopedSink sink(logger);
    const std::optional<std::string_view> host =
        c.host ? std::optional<std::string_view>(*c.host) : std::nullopt;
    const Reply r = routeForHost(routes, c.method, c.target, host, "gamepc");
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.headers, c.headers);
    EXPECT_EQ(r.body.text, c.body);
    if (c.refused == nullptr) {
      EXPECT_EQ(sink.text(), "");
      continue;
    }
    const boost::json::object entry = boost::json::parse(sink.text()).as_object();
    EXPECT_EQ(entry.at("level").as_string(), "warn");
    EXPECT_EQ(entry.at("msg").as_string(), "Refused request for another host");
    EXPECT_EQ(entry.at("host").as_string(), c.refused);
  }
}

}  // namespace
}  // namespace waymarrow
