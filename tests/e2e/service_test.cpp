// End-to-end tests: the real binary, started in a temporary folder, talked to
// over raw sockets on port 8000.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "service_process.h"
#include "system_texts.h"

namespace {

using namespace waymarrow::e2e;
using namespace std::chrono_literals;

const std::string jsonType = "application/json; charset=UTF-8";
const std::string allowList = "OPTIONS, GET";

// A small play-through: one save with a seed, a scene and one entered door,
// and a spoiler log with one found and one missing check.
constexpr const char* tinySave =
    "seed|424242\n"
    "randomizer|1\n"
    "randomizer entrance rando enabled|1\n"
    "last spawn scene name|Overworld Redux\n"
    "randomizer entered portal Cube Cave Exit|1\n";
constexpr const char* tinySpoilerLog =
    "Seed: 424242\n"
    "\n"
    "Checks\n"
    "  Overworld\n"
    "    x Overworld - [Southwest] Flask Shard: Golden Coin\n"
    "    - Overworld - [East] Chest: Page 12\n";

// The service running on the tiny play-through.
class ServingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    fs::create_directory(dir_.path() / "saves");
    writeFile(dir_.path() / "saves" / "Slot_0.tunic", tinySave);
    writeFile(dir_.path() / "Spoiler.log", tinySpoilerLog);
    writeFile(dir_.path() / "settings.json",
              "{\n\t\"saveFolder\": \"saves\",\n\t\"spoilerLocation\": \"" + spoilerSetting() +
                  "\"\n}");
    waitUntilPortFree();
    service_.start();
    ASSERT_TRUE(service_.waitUntilListening()) << service_.err();
  }
  void TearDown() override {
    service_.stop();
    expectJsonLinesOnly(service_.err());
  }

  virtual std::string spoilerSetting() const { return "Spoiler.log"; }

  TempDir dir_;
  Service service_{dir_.path()};
};

// "Sun, 06 Nov 1994 08:49:37 GMT": a day name, then digits where the shape
// has a 9, the month name, and the rest exactly.
void expectDate(const Response& r) {
  const auto date = r.header("Date");
  ASSERT_TRUE(date.has_value());
  const std::string shape = "Www, 99 Mmm 9999 99:99:99 GMT";
  ASSERT_EQ(date->size(), shape.size()) << *date;
  const std::string day = date->substr(0, 3), month = date->substr(8, 3);
  EXPECT_NE(std::string("Mon Tue Wed Thu Fri Sat Sun").find(day), std::string::npos) << *date;
  EXPECT_NE(std::string("Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec").find(month),
            std::string::npos)
      << *date;
  for (std::size_t i = 0; i < shape.size(); ++i) {
    if (shape[i] == '9') {
      EXPECT_TRUE((*date)[i] >= '0' && (*date)[i] <= '9') << *date;
    } else if (i >= 3 && (i < 8 || i > 10)) {
      EXPECT_EQ((*date)[i], shape[i]) << *date;
    }
  }
}

// Checks the report's shape and the few values the tiny play-through sets.
void expectReport(const std::string& body, bool spoiler) {
  ASSERT_FALSE(body.empty());
  EXPECT_EQ(body.back(), '\n');
  EXPECT_NE(body[body.size() - 2], '\n');
  const boost::json::value v = boost::json::parse(body);
  const boost::json::object& report = v.as_object();
  ASSERT_EQ(report.size(), 4u) << body.substr(0, 300);
  const auto keys = std::vector<std::string>{"Debug", "Totals", "Scene", "Scenes"};
  std::size_t i = 0;
  for (const auto& member : report) EXPECT_EQ(std::string(member.key()), keys[i++]);
  EXPECT_EQ(report.at("Scenes").as_object().size(), 66u);
  EXPECT_EQ(report.at("Scene").as_string(), "Overworld");
  const auto& debug = report.at("Debug").as_object();
  EXPECT_EQ(debug.at("Seed").as_string(), "424242");
  EXPECT_EQ(debug.at("Randomized").as_bool(), true);
  EXPECT_EQ(debug.at("EntranceRando").as_bool(), true);
  if (spoiler) {
    EXPECT_EQ(debug.at("SpoilerSeed").as_string(), "424242");
    EXPECT_EQ(debug.at("Name").as_string(), "Slot_0.tunic");
    const auto& checks = report.at("Totals").as_object().at("Checks").as_object();
    EXPECT_EQ(checks.at("Total").as_int64(), 2);
    EXPECT_EQ(checks.at("Undiscovered").as_int64(), 1);
  }
}

TEST(ServiceStartup, MissingSettingsWritesTemplateAndExits) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  waitUntilPortFree();
  Service service(dir.path());
  service.start();
  const std::optional<int> status = service.waitForExit();
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 1);

  const fs::path settings = dir.path() / "settings.json";
  EXPECT_EQ(readFile(settings), "{\n\t\"saveFolder\": \"\",\n\t\"spoilerLocation\": \"\"\n}");
  // Windows has no mode bits to give the file (Wine makes it 0644).
  if (!targetIsWindows) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    struct stat info{};
    ASSERT_EQ(::stat(settings.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0755 & ~mask);
  }

  const std::vector<std::string> log = lines(service.err());
  ASSERT_EQ(log.size(), 2u) << service.err();
  // First the folder it went into, as the system names it (Wine shows the
  // Linux root as drive Z:).
  const boost::json::object written = boost::json::parse(log[0]).as_object();
  EXPECT_EQ(written.at("level").as_string(), "info");
  std::string folder = fs::canonical(dir.path()).string();
  if (targetIsWindows) {
    std::replace(folder.begin(), folder.end(), '/', '\\');
    folder = "Z:" + folder;
  }
  EXPECT_EQ(written.at("folder").as_string(), folder);
  const boost::json::object entry = boost::json::parse(log[1]).as_object();
  EXPECT_EQ(entry.at("level").as_string(), "fatal");
  EXPECT_EQ(entry.at("msg").as_string(),
            "Expected 'settings.json' in same directory. Creating template...");
  EXPECT_TRUE(entry.contains("stacktrace"));
  EXPECT_EQ(service.out(), "");
  EXPECT_FALSE(somethingListens());
}

TEST(ServiceStartup, PortTakenEndsServingWithStatusZero) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  writeFile(dir.path() / "settings.json", R"({"saveFolder":"saves","spoilerLocation":"x"})");
  fs::create_directory(dir.path() / "saves");
  writeFile(dir.path() / "saves" / "Slot_0.tunic", "seed|1\n");
  writeFile(dir.path() / "x", "Seed: 1\n");
  waitUntilPortFree();

  const int taken = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(taken, 0);
  const int on = 1;
  ::setsockopt(taken, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr.s_addr = htonl(INADDR_ANY);
  ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0) << std::strerror(errno);
  ASSERT_EQ(::listen(taken, 16), 0);

  Service service(dir.path());
  service.start();
  const std::optional<int> status = service.waitForExit();
  ::close(taken);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 0);

  const std::vector<std::string> log = lines(service.err());
  ASSERT_EQ(log.size(), 2u) << service.err();
  const boost::json::object welcome = boost::json::parse(log[0]).as_object();
  EXPECT_EQ(welcome.at("level").as_string(), "info");
  EXPECT_EQ(welcome.at("msg").as_string(), "Welcome to the Waymarrow!");
  EXPECT_EQ(welcome.at("api").as_string(), ":8000");
  const boost::json::object exiting = boost::json::parse(log[1]).as_object();
  EXPECT_EQ(exiting.at("level").as_string(), "error");
  EXPECT_EQ(exiting.at("msg").as_string(), "Exiting server");
  EXPECT_EQ(exiting.at("error").as_string(), "listen tcp :8000: bind: " + addressInUseText());
  EXPECT_TRUE(exiting.contains("stacktrace"));
  EXPECT_EQ(service.out(), "");
}

TEST_F(ServingTest, StartupNoticeOncePlainIntoAFile) {
  // The notice follows the listen call, so a connection may get in first.
  EXPECT_TRUE(Service::eventually([&] { return service_.out().ends_with("\n"); }));
  const std::string out = service_.out();
  EXPECT_TRUE(out == "\xE2\x87\xA8 http server started on [::]:8000\n" ||
              out == "\xE2\x87\xA8 http server started on 0.0.0.0:8000\n")
      << out;
  const std::vector<std::string> log = lines(service_.err());
  ASSERT_EQ(log.size(), 1u) << service_.err();
  EXPECT_EQ(boost::json::parse(log[0]).as_object().at("msg").as_string(),
            "Welcome to the Waymarrow!");
}

// On a terminal the address of the start-up notice is green.
TEST(ServiceStartup, NoticeIsGreenOnATerminal) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  writeFile(dir.path() / "settings.json", R"({"saveFolder":"saves","spoilerLocation":"x"})");
  waitUntilPortFree();
  const std::string err = (dir.path() / "stderr.txt").string();
  int master = -1;
  const pid_t pid = startOnTerminal(dir.path(), master, err);
  ASSERT_GE(pid, 0);
  std::string out;
  readTerminal(master, out, [&] { return out.find('\n') != std::string::npos; }, 20s);
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(master);
  if (targetIsWindows) {
    // The line goes to Wine's console, which draws it on the terminal with
    // control sequences of its own (cursor hidden and shown, a blank as a
    // cursor move): the arrow must arrive as UTF-8, and the address in the
    // green of the console's own attributes (bright green), while the
    // service's escape codes, which a console in its default mode would
    // show raw, never reach it.
    EXPECT_NE(out.find("\xE2\x87\xA8 http server started on"), std::string::npos) << out;
    EXPECT_NE(out.find("\x1b[92m[::]:8000"), std::string::npos) << out;
    EXPECT_EQ(out.find("[32m"), std::string::npos) << out;
    return;
  }
  // The terminal turns the line feed into CR LF.
  EXPECT_TRUE(out == "\xE2\x87\xA8 http server started on \x1b[32m[::]:8000\x1b[0m\r\n" ||
              out == "\xE2\x87\xA8 http server started on \x1b[32m0.0.0.0:8000\x1b[0m\r\n")
      << out;
}

// Started on a console of its own (under Wine, a terminal is such a
// console, as a double-click from Explorer gives on Windows), the Windows
// build asks for Enter before it ends, so its last words stay readable. The
// Enter counts whenever it comes once the prompt shows: after a pause (and
// a stray key, which does not end the wait), or at once.
TEST(ServiceStartup, ConsoleOfItsOwnWaitsForEnterBeforeClosing) {
  if (!targetIsWindows)
    GTEST_SKIP() << "only on Windows: a Linux terminal stays open when the process ends";
  for (const bool pause : {true, false}) {
    SCOPED_TRACE(pause ? "Enter after a pause" : "Enter as soon as the prompt shows");
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string err = (dir.path() / "stderr.txt").string();
    int master = -1;
    const pid_t pid = startOnTerminal(dir.path(), master, err);
    ASSERT_GE(pid, 0);
    const std::string prompt = "Press Enter to close this window.";
    std::string out;
    const auto never = [] { return false; };
    readTerminal(master, out, [&] { return out.find(prompt) != std::string::npos; }, 30s);
    EXPECT_NE(out.find(prompt), std::string::npos) << out;
    int status = 0;
    if (pause) {
      // It waits: the template is written and the fatal entry logged, and
      // the process is still there.
      ASSERT_EQ(::write(master, "x", 1), 1);
      readTerminal(master, out, never, 1s);
      EXPECT_EQ(::waitpid(pid, &status, WNOHANG), 0);
      EXPECT_EQ(readFile(dir.path() / "settings.json"),
                "{\n\t\"saveFolder\": \"\",\n\t\"spoilerLocation\": \"\"\n}");
      EXPECT_NE(readFile(err).find("Creating template..."), std::string::npos) << readFile(err);
    }

    ASSERT_EQ(::write(master, "\r", 1), 1);
    // By the clock: once the console is gone, reading the terminal fails at
    // once. Wine's console turns the first key into a key event only once
    // its desktop process is up, which can take seconds on a loaded machine.
    pid_t ended = 0;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (ended == 0 && std::chrono::steady_clock::now() < deadline) {
      readTerminal(master, out, never, 50ms);
      ended = ::waitpid(pid, &status, WNOHANG);
      if (ended == 0) std::this_thread::sleep_for(20ms);
    }
    if (ended == 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      ADD_FAILURE() << "still running after Enter";
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    }
    EXPECT_NE(readFile(err).find("Creating template..."), std::string::npos) << readFile(err);
    ::close(master);
  }
}

struct TableRow {
  std::string method;
  std::string target;
  std::string statusLine;
  std::vector<std::string> headers;  // names, in the order sent
  std::string body;                  // "report" for a report body
};

TEST_F(ServingTest, ReplyTable) {
  const std::string notFound = "{\"message\":\"Not Found\"}\n";
  const std::string notAllowed = "{\"message\":\"Method Not Allowed\"}\n";
  const std::vector<std::string> json = {"Content-Type", "Date", "Content-Length"};
  const std::vector<std::string> allowJson = {"Allow", "Content-Type", "Date", "Content-Length"};
  const std::vector<std::string> allowOnly = {"Allow", "Date"};
  const std::vector<std::string> dateOnly = {"Date"};
  // One row per shape of reply: which routes answer what is the unit
  // table's (routes_test); here, what the wire adds to each: the status line,
  // the Date, a Content-Length exactly when there is a body, the connection
  // kept open. Methods outside Beast's list and the asterisk target show
  // that the parser hands them on as they are.
  const TableRow rows[] = {
      {"GET", "/nospoiler", "HTTP/1.1 200 OK", json, "report"},
      {"GET", "/spoiler", "HTTP/1.1 200 OK", json, "report"},
      {"OPTIONS", "/spoiler", "HTTP/1.1 204 No Content", allowOnly, ""},
      {"HEAD", "/spoiler", "HTTP/1.1 405 Method Not Allowed", allowOnly, ""},
      {"POST", "/spoiler", "HTTP/1.1 405 Method Not Allowed", allowJson, notAllowed},
      {"get", "/spoiler", "HTTP/1.1 405 Method Not Allowed", allowJson, notAllowed},
      {"FROB", "/nospoiler", "HTTP/1.1 405 Method Not Allowed", allowJson, notAllowed},
      {"GET", "/favicon.ico", "HTTP/1.1 404 Not Found", json, notFound},
      {"HEAD", "/", "HTTP/1.1 404 Not Found", dateOnly, ""},
      {"OPTIONS", "*", "HTTP/1.1 204 No Content", allowOnly, ""},
      {"GET", "*", "HTTP/1.1 404 Not Found", json, notFound},
  };
  for (const TableRow& row : rows) {
    SCOPED_TRACE(row.method + " " + row.target);
    Client c;
    ASSERT_TRUE(c.connected());
    c.send(request(row.method, row.target));
    const std::optional<Response> r = c.read();
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->statusLine, row.statusLine);
    EXPECT_EQ(r->headerNames(), row.headers);
    expectDate(*r);
    if (r->header("Content-Type")) {
      EXPECT_EQ(*r->header("Content-Type"), jsonType);
    }
    if (r->header("Allow")) {
      EXPECT_EQ(*r->header("Allow"), allowList);
    }
    if (row.body == "report") {
      expectReport(r->body, row.target.starts_with("/spoiler"));
    } else {
      EXPECT_EQ(r->body, row.body);
    }
    // The connection stays open for the next request.
    c.send(request("GET", "/"));
    const std::optional<Response> next = c.read();
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(next->statusLine, "HTTP/1.1 404 Not Found");
  }
}

// Every reply as it goes out, byte for byte, with only the Date's value (its
// form is checked above) left out. The service closes each connection after
// the reply, so what is read to the end is that one reply.
TEST_F(ServingTest, RepliesOnTheWire) {
  const std::string close = "Connection: close\r\n";
  const std::string report = exchange(request("GET", "/nospoiler"))->body;
  const std::pair<std::string, std::string> cases[] = {
      {request("GET", "/nospoiler", close),
       "HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=UTF-8\r\nDate: \r\n"
       "Content-Length: " + std::to_string(report.size()) + "\r\nConnection: close\r\n\r\n" +
           report},
      {request("OPTIONS", "/spoiler", close),
       "HTTP/1.1 204 No Content\r\nAllow: OPTIONS, GET\r\nDate: \r\nConnection: close\r\n\r\n"},
      {request("HEAD", "/spoiler", close),
       "HTTP/1.1 405 Method Not Allowed\r\nAllow: OPTIONS, GET\r\nDate: \r\n"
       "Connection: close\r\n\r\n"},
      {request("POST", "/nospoiler", close),
       "HTTP/1.1 405 Method Not Allowed\r\nAllow: OPTIONS, GET\r\n"
       "Content-Type: application/json; charset=UTF-8\r\nDate: \r\nContent-Length: 33\r\n"
       "Connection: close\r\n\r\n{\"message\":\"Method Not Allowed\"}\n"},
      {request("GET", "/x", close),
       "HTTP/1.1 404 Not Found\r\nContent-Type: application/json; charset=UTF-8\r\nDate: \r\n"
       "Content-Length: 24\r\nConnection: close\r\n\r\n{\"message\":\"Not Found\"}\n"},
      {request("HEAD", "/x", close),
       "HTTP/1.1 404 Not Found\r\nDate: \r\nConnection: close\r\n\r\n"},
      {"GET /x HTTP/1.0\r\n\r\n",
       "HTTP/1.1 404 Not Found\r\nContent-Type: application/json; charset=UTF-8\r\nDate: \r\n"
       "Content-Length: 24\r\n\r\n{\"message\":\"Not Found\"}\n"},
      {"GARBAGE\r\n\r\n",
       "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain; charset=utf-8\r\nDate: \r\n"
       "Content-Length: 16\r\nConnection: close\r\n\r\n400 Bad Request\n"},
      {"POST /spoiler HTTP/1.1\r\nContent-Length: 5000000\r\n\r\n",
       "HTTP/1.1 413 Payload Too Large\r\nContent-Type: text/plain; charset=utf-8\r\nDate: \r\n"
       "Content-Length: 22\r\nConnection: close\r\n\r\n413 Payload Too Large\n"},
      {"GET /nospoiler HTTP/1.1\r\nX: " + std::string(70000, 'a') + "\r\n\r\n",
       "HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Type: text/plain; charset=utf-8\r\n"
       "Date: \r\nContent-Length: 36\r\nConnection: close\r\n\r\n"
       "431 Request Header Fields Too Large\n"},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text.substr(0, 40));
    Client c;
    ASSERT_TRUE(c.connected());
    c.send(text);
    std::string received;
    EXPECT_TRUE(c.readToEnd(received));
    const std::size_t date = received.find("\r\nDate: ");
    ASSERT_NE(date, std::string::npos) << received;
    received.erase(date + 8, received.find("\r\n", date + 8) - (date + 8));
    EXPECT_EQ(received, expected);
  }
}

TEST_F(ServingTest, PrettyForms) {
  const std::optional<Response> compact = exchange(request("GET", "/nospoiler"));
  ASSERT_TRUE(compact.has_value());
  expectReport(compact->body, false);
  EXPECT_EQ(compact->body.find("\n"), compact->body.size() - 1);

  for (const char* query : {"pretty", "pretty=1", "pretty=false", "a=b&pretty=", "p%72etty"}) {
    SCOPED_TRACE(query);
    const std::optional<Response> r = exchange(request("GET", std::string("/nospoiler?") + query));
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(boost::json::parse(r->body), boost::json::parse(compact->body));
    EXPECT_TRUE(r->body.starts_with("{\n  \"Debug\": {\n    \"")) << r->body.substr(0, 60);
    EXPECT_TRUE(r->body.ends_with("\n}\n"));
    EXPECT_NE(r->body.find("\": {}"), std::string::npos);  // empty maps kept whole
  }
  for (const char* query : {"Pretty", "x=pretty", "p%72etty%zz"}) {
    SCOPED_TRACE(query);
    const std::optional<Response> r = exchange(request("GET", std::string("/nospoiler?") + query));
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->body, compact->body);
  }
}

TEST_F(ServingTest, PipelinedRequestsAnsweredInOrderOnOneConnection) {
  Client c;
  ASSERT_TRUE(c.connected());
  // An empty line in front of a request line is skipped.
  c.send("\r\n" + request("GET", "/nospoiler") + request("HEAD", "/spoiler") + "\r\n" +
         request("GET", "/x") + request("OPTIONS", "/spoiler"));
  const std::optional<Response> first = c.read();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->statusLine, "HTTP/1.1 200 OK");
  expectReport(first->body, false);
  const std::optional<Response> second = c.read();
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->statusLine, "HTTP/1.1 405 Method Not Allowed");
  const std::optional<Response> third = c.read();
  ASSERT_TRUE(third.has_value());
  EXPECT_EQ(third->statusLine, "HTTP/1.1 404 Not Found");
  EXPECT_EQ(third->body, "{\"message\":\"Not Found\"}\n");
  const std::optional<Response> fourth = c.read();
  ASSERT_TRUE(fourth.has_value());
  EXPECT_EQ(fourth->statusLine, "HTTP/1.1 204 No Content");
  // Still open afterwards.
  c.send(request("GET", "/nospoiler"));
  const std::optional<Response> fifth = c.read();
  ASSERT_TRUE(fifth.has_value());
  EXPECT_EQ(fifth->body, first->body);
}

TEST_F(ServingTest, ConnectionHeadersFollowTheProtocolVersion) {
  {
    // HTTP/1.1 asking to close: told so, then the stream ends.
    Client c;
    c.send(request("GET", "/x", "Connection: close\r\n"));
    const std::optional<Response> r = c.read();
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->header("Connection"), "close");
    std::string rest;
    EXPECT_TRUE(c.readToEnd(rest));
    EXPECT_EQ(rest, "");
  }
  {
    // HTTP/1.0 closes by default and needs no header to say so.
    Client c;
    c.send("GET /nospoiler HTTP/1.0\r\n\r\n");
    const std::optional<Response> r = c.read();
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(r->headerNames(), (std::vector<std::string>{"Content-Type", "Date", "Content-Length"}));
    std::string rest;
    EXPECT_TRUE(c.readToEnd(rest));
  }
  {
    // HTTP/1.0 asking to keep the connection: told so, and it stays open.
    Client c;
    c.send("GET /x HTTP/1.0\r\nConnection: keep-alive\r\n\r\n");
    const std::optional<Response> r = c.read();
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->header("Connection"), "keep-alive");
    c.send("OPTIONS /spoiler HTTP/1.0\r\nConnection: keep-alive\r\n\r\n");
    const std::optional<Response> again = c.read();
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->statusLine, "HTTP/1.1 204 No Content");
  }
}

TEST_F(ServingTest, MalformedRequestsGetA4xxAndTheConnectionCloses) {
  const std::pair<std::string, std::string> cases[] = {
      {"GARBAGE\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"GET /nospoiler HTTP/1.1\r\nBad Header\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"GET /nospoiler HTTP/1.1\r\nContent-Length: x\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"POST /spoiler HTTP/1.1\r\nContent-Length: 5000000\r\n\r\n",
       "HTTP/1.1 413 Payload Too Large"},
      {"GET /nospoiler HTTP/1.1\r\nX: " + std::string(70000, 'a') + "\r\n\r\n",
       "HTTP/1.1 431 Request Header Fields Too Large"},
  };
  for (const auto& [text, statusLine] : cases) {
    SCOPED_TRACE(statusLine);
    Client c;
    c.send(text);
    const std::optional<Response> r = c.read();
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->statusLine, statusLine);
    EXPECT_EQ(r->header("Connection"), "close");
    std::string rest;
    EXPECT_TRUE(c.readToEnd(rest));
    EXPECT_EQ(rest, "");
  }
  EXPECT_EQ(service_.out().find("panic"), std::string::npos);
  EXPECT_EQ(lines(service_.err()).size(), 1u) << service_.err();
}

TEST_F(ServingTest, SeveralClientsAtOnceEachGetTheirReport) {
  constexpr int count = 8;
  std::vector<std::unique_ptr<Client>> clients;
  for (int i = 0; i < count; ++i) {
    clients.push_back(std::make_unique<Client>());
    ASSERT_TRUE(clients.back()->connected());
  }
  auto target = [](int i) { return i % 2 == 0 ? "/spoiler" : "/nospoiler"; };
  for (int i = 0; i < count; ++i) clients[i]->send(request("GET", target(i)));
  for (int i = 0; i < count; ++i) {
    SCOPED_TRACE(i);
    const std::optional<Response> r = clients[i]->read();
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->statusLine, "HTTP/1.1 200 OK");
    expectReport(r->body, i % 2 == 0);
  }
}

std::vector<std::string> acceptErrorDelays(const std::string& out) {
  const std::string head = "waymarrow: http: Accept error: accept tcp ";
  const std::string reason = ":8000: accept: Too many open files; retrying in ";
  std::vector<std::string> delays;
  for (const std::string& l : lines(out)) {
    if (l.find("Accept error") == std::string::npos) continue;
    const bool v6 = l.starts_with(head + "[::]" + reason);
    const bool v4 = l.starts_with(head + "0.0.0.0" + reason);
    EXPECT_TRUE(v6 || v4) << l;
    if (!v6 && !v4) continue;
    delays.push_back(l.substr(head.size() + (v6 ? 4 : 7) + reason.size()));
  }
  return delays;
}

// Out of descriptors, accepting fails: the service says so on stdout, waits
// 5 ms doubling up to 1 s, and goes on once descriptors are to be had again.
// Linux takes the descriptor number for an accept before it waits for a
// connection, and fails the call with no connection pending once none is left:
// so with the limit lowered, the connection the waiting call was made for is
// still let in, and every later call fails until the limit is raised. (No
// request is sent while the limit is low: the sanitizers' own checks need
// descriptors too, and would fail on the way.)
TEST_F(ServingTest, AcceptFailuresBackOffAndRecover) {
  WAYMARROW_SKIP_ON_WINDOWS(
      "the test runs the service out of descriptors with prlimit; under Wine accept "
      "happens in the wineserver, whose limit stays, and what fails is the new thread");
  // Let the descriptors settle: the start-up probe's connection closes.
  const std::size_t idle = service_.settled().descriptors;
  ASSERT_GT(idle, 3u);
  rlimit original{};
  ASSERT_EQ(::prlimit(service_.pid(), RLIMIT_NOFILE, nullptr, &original), 0);
  auto limitTo = [&](rlim_t n) {
    const rlimit changed{n, original.rlim_max};
    ASSERT_EQ(::prlimit(service_.pid(), RLIMIT_NOFILE, &changed, nullptr), 0);
  };
  // A limit at the lowest free number leaves no descriptor to take, whatever
  // numbers are in use below it.
  auto noDescriptorLeft = [&] { limitTo(static_cast<rlim_t>(service_.lowestFreeDescriptor())); };
  auto servedNotFound = [](Client& c) {
    c.send(request("GET", "/x"));
    const std::optional<Response> r = c.read();
    return r.has_value() && r->statusLine == "HTTP/1.1 404 Not Found";
  };
  const std::vector<std::string> doubling = {"5ms",   "10ms",  "20ms",  "40ms", "80ms",
                                             "160ms", "320ms", "640ms", "1s",   "1s"};

  noDescriptorLeft();
  Client first;
  ASSERT_TRUE(first.connected());
  Client waiting;
  ASSERT_TRUE(waiting.connected());
  ASSERT_TRUE(Service::eventually(
      [&] { return acceptErrorDelays(service_.out()).size() >= doubling.size(); }))
      << service_.out();
  std::vector<std::string> delays = acceptErrorDelays(service_.out());
  delays.resize(doubling.size());
  EXPECT_EQ(delays, doubling) << service_.out();

  // With descriptors to be had, the waiting connection is let in.
  limitTo(original.rlim_cur);
  EXPECT_TRUE(servedNotFound(first));
  EXPECT_TRUE(servedNotFound(waiting));

  // After an accept that worked, the next run of failures starts again at
  // 5 ms. The first run's last notes may still be on their way through the
  // output queue, so the second run is found by its 5 ms, not counted from
  // what stdout holds now.
  ASSERT_TRUE(Service::eventually([&] { return service_.openDescriptors() == idle + 2; }));
  noDescriptorLeft();
  Client third;
  ASSERT_TRUE(third.connected());
  const auto secondRun = [](const std::vector<std::string>& all) {
    return static_cast<std::size_t>(std::find(all.begin() + 1, all.end(), "5ms") - all.begin());
  };
  ASSERT_TRUE(Service::eventually([&] {
    const std::vector<std::string> all = acceptErrorDelays(service_.out());
    return secondRun(all) + 1 < all.size();
  })) << service_.out();
  delays = acceptErrorDelays(service_.out());
  const std::size_t second = secondRun(delays);
  for (std::size_t i = doubling.size(); i < second; ++i) EXPECT_EQ(delays[i], "1s") << i;
  EXPECT_EQ(delays[second + 1], "10ms") << service_.out();
  limitTo(original.rlim_cur);
  EXPECT_TRUE(servedNotFound(third));
  Client last;
  ASSERT_TRUE(last.connected());
  EXPECT_TRUE(servedNotFound(last));
}

// A spoiler log path that does not exist: GET /spoiler fails in its reader.
class FailingReaderTest : public ServingTest {
 protected:
  std::string spoilerSetting() const override { return "missing/Spoiler.log"; }
};

TEST_F(FailingReaderTest, ClosesOnlyThatConnectionAndNotesItOnStdout) {
  Client c;
  ASSERT_TRUE(c.connected());
  c.send(request("GET", "/spoiler"));
  std::string received;
  EXPECT_TRUE(c.readToEnd(received));
  EXPECT_EQ(received, "");

  const std::string expected =
      "waymarrow: http: panic serving 127.0.0.1:" + std::to_string(c.localPort()) + ": ";
  // The entry, trace and all, once the output queue has written it.
  ASSERT_TRUE(Service::eventually([&] {
    const std::string out = service_.out();
    return out.find(expected) != std::string::npos && out.ends_with("\n");
  })) << service_.out();
  const std::string out = service_.out();
  const std::size_t at = out.find(expected);
  const std::string firstLine = out.substr(at, out.find('\n', at) - at);
  EXPECT_NE(firstLine.find("missing/Spoiler.log"), std::string::npos) << firstLine;
  EXPECT_TRUE(out.ends_with("\n"));
  // A stack trace follows the line.
  EXPECT_GT(lines(out.substr(at)).size(), 2u) << out;
  // Nothing about it in the structured log: only the start-up warning that
  // the log is not there, and the welcome line.
  EXPECT_EQ(lines(service_.err()).size(), 2u) << service_.err();

  // Other connections are served as ever.
  const std::optional<Response> r = exchange(request("GET", "/nospoiler"));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->statusLine, "HTTP/1.1 200 OK");
  expectReport(r->body, false);
}

TEST_F(FailingReaderTest, IPv6ClientAddressIsBracketed) {
  Client c("::1");
  if (!c.connected()) GTEST_SKIP() << "no IPv6 loopback here";
  c.send(request("GET", "/spoiler"));
  std::string received;
  EXPECT_TRUE(c.readToEnd(received));
  EXPECT_EQ(received, "");
  const std::string expected =
      "waymarrow: http: panic serving [::1]:" + std::to_string(c.localPort()) + ": ";
  EXPECT_TRUE(Service::eventually([&] { return service_.out().find(expected) != std::string::npos; }))
      << service_.out();
}

}  // namespace
