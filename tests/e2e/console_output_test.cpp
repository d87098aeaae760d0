// End-to-end tests of what the service writes for people: a failed
// request's entry on stdout stays one entry whatever its failure text holds,
// and on a terminal the log's entries and a failure to read an input are
// lines to read rather than JSON and traces.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "service_process.h"

namespace {

using namespace waymarrow::e2e;
using namespace std::chrono_literals;

// The panic entries' first lines.
std::vector<std::string> panicLines(const std::string& out) {
  std::vector<std::string> found;
  for (const std::string& line : lines(out)) {
    if (line.starts_with("waymarrow: http: panic serving ")) found.push_back(line);
  }
  return found;
}

TEST(FailureEntry, ControlCharactersOfTheFailureAreWrittenEscaped) {
  TempDir dir;
  fs::create_directory(dir.path() / "saves");
  // A line feed that would forge a second entry, a title change and a bell.
  writeFile(dir.path() / "settings.json",
            R"({"saveFolder":"saves","spoilerLocation":"missing\u001b]0;owned\u0007\nwaymarrow: http: panic serving 203.0.113.9:4444: x.log"})");
  waitUntilPortFree();
  Service service(dir.path());
  service.start();
  ASSERT_TRUE(service.waitUntilListening());

  Client c;
  ASSERT_TRUE(c.connected());
  c.send(request("GET", "/spoiler"));
  std::string received;
  EXPECT_TRUE(c.readToEnd(received));
  EXPECT_EQ(received, "");
  const std::string entry = "waymarrow: http: panic serving 127.0.0.1:" + std::to_string(c.localPort()) +
                            ": open missing\\x1b]0;owned\\x07\\nwaymarrow: http: panic serving "
                            "203.0.113.9:4444: x.log: ";
  ASSERT_TRUE(Service::eventually([&] { return service.out().find(entry) != std::string::npos; }))
      << service.out();
  const std::string out = service.out();
  EXPECT_EQ(panicLines(out).size(), 1u) << out;
  EXPECT_EQ(out.find('\x1b'), std::string::npos) << "an escape reached stdout";
  EXPECT_EQ(out.find('\x07'), std::string::npos);
}

// The hour the wall clock shows now five hours east of UTC.
int hourAtUtcPlusFive() {
  const std::time_t now = std::time(nullptr) + 5 * 3600;
  std::tm utc{};
  ::gmtime_r(&now, &utc);
  return utc.tm_hour;
}

TEST(Terminal, LogEntriesAndFailedRequestsAreLinesForPeople) {
  WAYMARROW_SKIP_ON_WINDOWS("Wine's console redraws what it is given with control sequences of its own");
  TempDir dir;
  fs::create_directory(dir.path() / "saves");
  writeFile(dir.path() / "saves" / "Slot_0.tunic", "seed|7\n");
  // A tab in the path: a warning at start-up, and a failure text to escape.
  writeFile(dir.path() / "settings.json", R"({"saveFolder":"saves","spoilerLocation":"missing\t.log"})");
  waitUntilPortFree();
  const char* oldZone = std::getenv("TZ");
  const std::optional<std::string> savedZone = oldZone ? std::optional<std::string>(oldZone) : std::nullopt;
  ::setenv("TZ", "XYZ-5", 1);  // five hours east of UTC, no summer time
  int master = -1;
  const pid_t pid = startOnTerminal(dir.path(), master);
  if (savedZone) {
    ::setenv("TZ", savedZone->c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ASSERT_GE(pid, 0);
  const int hourBefore = hourAtUtcPlusFive();

  std::string shown;
  readTerminal(master, shown, [&] { return shown.find("http server started") != std::string::npos; }, 20s);
  // The spoiler log is not there: the failure in words, then counted.
  for (int i = 0; i < 2; ++i) {
    Client c;
    ASSERT_TRUE(c.connected()) << shown;
    c.send(request("GET", "/spoiler"));
    std::string received;
    EXPECT_TRUE(c.readToEnd(received));
  }
  // Once it is there, the next request ends the failure and its count shows.
  writeFile(dir.path() / "missing\t.log", "");
  const std::optional<Response> r = exchange(request("GET", "/spoiler"));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->statusLine, "HTTP/1.1 200 OK");
  readTerminal(master, shown, [&] { return shown.find("the same failure") != std::string::npos; }, 20s);
  const int hourAfter = hourAtUtcPlusFive();
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(master);

  // The terminal turns each line feed into CR LF.
  std::vector<std::string> shownLines;
  for (std::string& line : lines(shown)) {
    if (line.ends_with('\r')) line.pop_back();
    shownLines.push_back(line);
  }
  const std::regex entry(R"((\d{4})-(\d\d)-(\d\d) (\d\d):(\d\d):(\d\d)\.(\d{3}) (INFO |WARN ) (.*))");
  std::vector<std::string> entries;
  for (const std::string& line : shownLines) {
    std::smatch m;
    if (!std::regex_match(line, m, entry)) continue;
    const int hour = std::stoi(m[4]);
    EXPECT_TRUE(hour == hourBefore || hour == hourAfter) << line << ": not the local time";
    entries.push_back(m[8].str() + " " + m[9].str());
  }
  EXPECT_EQ(entries, (std::vector<std::string>{
                         "WARN  Setting holds a control character: write each backslash in a path as "
                         "\\\\ key=spoilerLocation",
                         "INFO  Welcome to the Waymarrow! api=:8000",
                         "WARN  The spoiler log is not there: start the seed in the randomizer, or set "
                         "spoilerLocation to where it is (GET /nospoiler needs no log) "
                         "spoilerLocation=missing\\t.log"}))
      << shown;
  // No code frames, and the second failure only counted, since the local
  // time of its request.
  EXPECT_EQ(shown.find("panic"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("    at "), std::string::npos) << shown;
  const std::regex count(
      R"(waymarrow: the same failure 1 more time since (\d\d):\d\d:\d\d \(The spoiler log is not there: .* spoilerLocation=missing\\t\.log\))");
  const auto counted = std::find_if(shownLines.begin(), shownLines.end(), [&](const std::string& line) {
    std::smatch m;
    if (!std::regex_match(line, m, count)) return false;
    const int hour = std::stoi(m[1]);
    return hour == hourBefore || hour == hourAfter;
  });
  EXPECT_NE(counted, shownLines.end()) << shown;
}

}  // namespace
