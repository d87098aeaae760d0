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
  // The level word of a warning in yellow.
  const std::regex entry(
      R"((\d{4})-(\d\d)-(\d\d) (\d\d):(\d\d):(\d\d)\.(\d{3}) (INFO |\x1b\[33mWARN\x1b\[0m ) (.*))");
  std::vector<std::string> entries;
  for (const std::string& line : shownLines) {
    std::smatch m;
    if (!std::regex_match(line, m, entry)) continue;
    const int hour = std::stoi(m[4]);
    EXPECT_TRUE(hour == hourBefore || hour == hourAfter) << line << ": not the local time";
    entries.push_back(m[8].str() + " " + m[9].str());
  }
  EXPECT_EQ(entries, (std::vector<std::string>{
                         "\x1b[33mWARN\x1b[0m  Setting holds a control character: write each backslash "
                         "in a path as "
                         "\\\\ key=spoilerLocation",
                         "INFO  Welcome to the Waymarrow! api=:8000",
                         "\x1b[33mWARN\x1b[0m  The spoiler log is not there: start the seed in the randomizer, or set "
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

// What a terminal showed, as lines: it turns each line feed into CR LF.
std::vector<std::string> terminalLines(const std::string& shown) {
  std::vector<std::string> result;
  for (std::string& line : lines(shown)) {
    if (line.ends_with('\r')) line.pop_back();
    result.push_back(line);
  }
  return result;
}

// What Wine's console drew on the terminal, as text without its control
// sequences and without blanks (it draws a blank as a cursor move, and
// breaks lines as its window is wide).
std::string drawnText(const std::string& shown) {
  std::string text = std::regex_replace(shown, std::regex("\x1b\\[[0-9;?]*[A-Za-z]"), "");
  std::erase_if(text, [](char c) { return c == ' ' || c == '\r' || c == '\n'; });
  return text;
}

// Presses Enter once the console of its own asks for it before closing
// (the Windows build, started on a terminal under Wine).
void pressEnterWhenAsked(int master, std::string& shown) {
  readTerminal(master, shown, [&] { return shown.find("Press Enter to close this window.") != std::string::npos; },
               30s);
  EXPECT_EQ(::write(master, "\r", 1), 1);
}

// The exit status of a process started on a terminal, once it ended by
// itself within `limit`; it is killed otherwise.
std::optional<int> exitStatusWithin(pid_t pid, std::chrono::seconds limit) {
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (::waitpid(pid, &status, WNOHANG) == pid)
      return WIFEXITED(status) ? std::optional<int>(WEXITSTATUS(status)) : std::nullopt;
    ::usleep(20'000);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  return std::nullopt;
}

// The first run, in a folder without settings.json: on a terminal one
// instruction, broken to the window's width, and no level word or code
// frame that would make it look like a crash.
TEST(Terminal, FirstRunSaysWhatToDoNext) {
  TempDir dir;
  int master = -1;
  const pid_t pid = startOnTerminal(dir.path(), master, "", 60);
  ASSERT_GE(pid, 0);
  std::string shown;
  if (targetIsWindows) pressEnterWhenAsked(master, shown);
  readTerminal(master, shown, [] { return false; }, 20s);  // to the end: the terminal closes
  const std::optional<int> status = exitStatusWithin(pid, 20s);
  ::close(master);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(readFile(dir.path() / "settings.json"), "{\n\t\"saveFolder\": \"\",\n\t\"spoilerLocation\": \"\"\n}");
  if (targetIsWindows) {
    const std::string drawn = drawnText(shown);
    EXPECT_NE(drawn.find("Wrotesettings.jsonin"), std::string::npos) << shown;
    EXPECT_NE(drawn.find(".Openitinatexteditor(Notepadwilldo),fillinsaveFolderandspoilerLocation,thenstart"
                         "waymarrowagain.Press"),
              std::string::npos)
        << shown;
    EXPECT_EQ(drawn.find("FATAL"), std::string::npos) << shown;
    EXPECT_EQ(drawn.find(".cpp:"), std::string::npos) << shown;  // no frame
    return;
  }

  const std::vector<std::string> shownLines = terminalLines(shown);
  ASSERT_FALSE(shownLines.empty()) << shown;
  std::string said;
  for (const std::string& line : shownLines) {
    EXPECT_LE(line.size(), 60u) << line;
    if (said.empty()) {
      EXPECT_TRUE(std::regex_match(line, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} Wrote .*)")))
          << line;
    } else {
      EXPECT_TRUE(line.starts_with("    ")) << line;
    }
    said += (said.empty() ? "" : " ") + line.substr(said.empty() ? 24 : line.find_first_not_of(' '));
  }
  // The folder's path may break anywhere; the words around it at blanks.
  std::string folder = fs::canonical(dir.path()).string();
  const std::size_t at = said.find("Wrote settings.json in ");
  ASSERT_EQ(at, 0u) << said;
  const std::size_t after = said.find(". Open it in a text editor, fill in saveFolder");
  ASSERT_NE(after, std::string::npos) << said;
  std::string shownFolder = said.substr(23, after - 23);
  std::erase(shownFolder, ' ');
  std::erase(folder, ' ');
  EXPECT_EQ(shownFolder, folder);
  EXPECT_TRUE(said.ends_with(", fill in saveFolder and spoilerLocation, then start waymarrow again.")) << said;
  EXPECT_EQ(shown.find("FATAL"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("    at "), std::string::npos) << shown;
}

// A second copy started while one serves: on a terminal it says that the
// port is taken and what to look for, in words only.
TEST(Terminal, SecondCopySaysThePortIsTaken) {
  TempDir first;
  writeDemoSetup(first.path());
  waitUntilPortFree();
  Service running(first.path());
  running.start();
  ASSERT_TRUE(running.waitUntilListening());

  TempDir second;
  writeDemoSetup(second.path());
  int master = -1;
  const pid_t pid = startOnTerminal(second.path(), master, "", 200);
  ASSERT_GE(pid, 0);
  std::string shown;
  if (targetIsWindows) pressEnterWhenAsked(master, shown);
  readTerminal(master, shown, [] { return false; }, 20s);
  const std::optional<int> status = exitStatusWithin(pid, 20s);
  ::close(master);
  EXPECT_EQ(status, 0);
  if (targetIsWindows) {
    // Windows refuses the bind as access denied when the first copy holds
    // the port for itself, Wine too: the same words.
    const std::string drawn = drawnText(shown);
    EXPECT_NE(drawn.find("Port8000istaken:iswaymarrowalreadyrunning?Itswindowmaybebehindanotherone.Ifnot,"
                         "anotherprogramusesport8000:closeit,thenstartwaymarrowagain.Press"),
              std::string::npos)
        << shown;
    EXPECT_EQ(drawn.find("ERROR"), std::string::npos) << shown;
    EXPECT_TRUE(running.running());
    return;
  }
  const std::vector<std::string> shownLines = terminalLines(shown);
  ASSERT_EQ(shownLines.size(), 2u) << shown;
  EXPECT_TRUE(shownLines[0].ends_with(" INFO  Welcome to the Waymarrow! api=:8000")) << shown;
  EXPECT_TRUE(std::regex_match(
      shownLines[1],
      std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} Port 8000 is taken: is waymarrow already running\? )"
                 R"(Its window may be behind another one\. If not, another program uses port 8000: )"
                 R"(close it, then start waymarrow again\.)")))
      << shown;
  EXPECT_TRUE(running.running());
}

// With NO_COLOR set nothing is in colour, not the notice's address nor a
// warning's level word; and a failed request's entry on stdout is broken to
// the window's width as the log's entries are.
TEST(Terminal, NoColourWhenAskedAndBothStreamsFitTheWindow) {
  WAYMARROW_SKIP_ON_WINDOWS("Wine's console redraws what it is given with control sequences of its own");
  TempDir dir;
  fs::create_directory(dir.path() / "saves");
  writeFile(dir.path() / "saves" / "Slot_0.tunic", "seed|7\n");
  writeFile(dir.path() / "settings.json",
            R"({"saveFolder":"saves","spoilerLocation":"a/spoiler\tlog/in/a/folder/that/is/not/there/with/a/long/name.log"})");
  waitUntilPortFree();
  ::setenv("NO_COLOR", "1", 1);
  int master = -1;
  const pid_t pid = startOnTerminal(dir.path(), master, "", 50);
  ::unsetenv("NO_COLOR");
  ASSERT_GE(pid, 0);
  std::string shown;
  readTerminal(master, shown, [&] { return shown.find("http server started") != std::string::npos; }, 20s);
  Client c;
  ASSERT_TRUE(c.connected()) << shown;
  c.send(request("GET", "/spoiler"));
  std::string received;
  EXPECT_TRUE(c.readToEnd(received));
  readTerminal(master, shown, [&] { return shown.find("name.log") != std::string::npos; }, 20s);
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(master);

  EXPECT_EQ(shown.find('\x1b'), std::string::npos) << shown;
  const std::vector<std::string> shownLines = terminalLines(shown);
  for (const std::string& line : shownLines) EXPECT_LE(line.size(), 50u) << line;
  // The warning about the tab, on lines of its own: the first with the
  // level word, the rest indented.
  const auto warning = std::find_if(shownLines.begin(), shownLines.end(), [](const std::string& line) {
    return line.find(" WARN  Setting holds a") != std::string::npos;
  });
  ASSERT_NE(warning, shownLines.end()) << shown;
  ASSERT_NE(warning + 1, shownLines.end());
  EXPECT_TRUE(warning[1].starts_with("    control character")) << shown;
  // The failed request's entry in words, broken and indented.
  const auto failure = std::find_if(shownLines.begin(), shownLines.end(), [](const std::string& line) {
    return line.find(" WARN  The spoiler log is") != std::string::npos;
  });
  ASSERT_NE(failure, shownLines.end()) << shown;
  std::string joined = *failure;
  for (auto line = failure + 1; line != shownLines.end() && line->starts_with("    "); ++line)
    joined += *line;
  std::erase(joined, ' ');
  EXPECT_NE(joined.find("spoilerLocation=a/spoiler\\tlog/in/a/folder/that/is/not/there/with/a/long/name.log"),
            std::string::npos)
      << shown;
  EXPECT_NE(shown.find("\xE2\x87\xA8 http server started on "), std::string::npos) << shown;
}

}  // namespace
