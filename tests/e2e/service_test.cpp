// End-to-end tests: the real binary, started in a temporary folder, talked to
// over raw sockets on port 8000.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int port = 8000;

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

void writeFile(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// A connected TCP socket to the service, with a receive time-out so that a
// test fails rather than hangs when a reply does not come.
int connectTo(const char* address = "127.0.0.1") {
  const bool v6 = std::strchr(address, ':') != nullptr;
  const int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int rc;
  if (v6) {
    sockaddr_in6 sa{};
    sa.sin6_family = AF_INET6;
    sa.sin6_port = htons(port);
    ::inet_pton(AF_INET6, address, &sa.sin6_addr);
    rc = ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  } else {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    ::inet_pton(AF_INET, address, &sa.sin_addr);
    rc = ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  }
  if (rc != 0) {
    ::close(fd);
    return -1;
  }
  timeval timeout{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  return fd;
}

bool somethingListens() {
  const int fd = connectTo();
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// Another test (or a service left behind) may still hold the port.
void waitUntilPortFree() {
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (somethingListens()) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "port 8000 stays taken";
    std::this_thread::sleep_for(50ms);
  }
}

struct Response {
  std::string statusLine;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  std::vector<std::string> headerNames() const {
    std::vector<std::string> names;
    for (const auto& h : headers) names.push_back(h.first);
    return names;
  }
  std::optional<std::string> header(const std::string& name) const {
    for (const auto& h : headers)
      if (h.first == name) return h.second;
    return std::nullopt;
  }
};

class Client {
 public:
  explicit Client(const char* address = "127.0.0.1") : fd_(connectTo(address)) {}
  ~Client() {
    if (fd_ >= 0) ::close(fd_);
  }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool connected() const { return fd_ >= 0; }

  void send(const std::string& data) {
    ASSERT_EQ(::send(fd_, data.data(), data.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(data.size()));
  }

  // The local port, as the service sees the client.
  int localPort() const {
    sockaddr_storage sa{};
    socklen_t len = sizeof sa;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len);
    if (sa.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&sa)->sin6_port);
    return ntohs(reinterpret_cast<sockaddr_in*>(&sa)->sin_port);
  }

  // Reads one reply. A reply without Content-Length has no body here (every
  // reply of the service that has a body states its length).
  std::optional<Response> read() {
    std::size_t end;
    while ((end = buffered_.find("\r\n\r\n")) == std::string::npos)
      if (!fill()) return std::nullopt;
    Response r;
    const std::vector<std::string> headLines = splitLines(buffered_.substr(0, end));
    buffered_.erase(0, end + 4);
    if (headLines.empty()) return std::nullopt;
    r.statusLine = headLines[0];
    for (std::size_t i = 1; i < headLines.size(); ++i) {
      const std::size_t colon = headLines[i].find(": ");
      if (colon == std::string::npos) return std::nullopt;
      r.headers.emplace_back(headLines[i].substr(0, colon), headLines[i].substr(colon + 2));
    }
    if (const auto length = r.header("Content-Length")) {
      const std::size_t n = std::stoul(*length);
      while (buffered_.size() < n)
        if (!fill()) return std::nullopt;
      r.body = buffered_.substr(0, n);
      buffered_.erase(0, n);
    }
    return r;
  }

  // Everything up to the end of the stream; false when it did not end.
  bool readToEnd(std::string& out) {
    while (fill()) {
    }
    out = std::move(buffered_);
    buffered_.clear();
    return eof_;
  }

 private:
  static std::vector<std::string> splitLines(const std::string& head) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= head.size()) {
      const std::size_t crlf = head.find("\r\n", start);
      out.push_back(head.substr(start, crlf - start));
      if (crlf == std::string::npos) break;
      start = crlf + 2;
    }
    return out;
  }
  bool fill() {
    char chunk[65536];
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) {
      eof_ = n == 0 || errno == ECONNRESET;
      return false;
    }
    buffered_.append(chunk, static_cast<std::size_t>(n));
    return true;
  }

  int fd_;
  std::string buffered_;
  bool eof_ = false;
};

// One request, one reply, on a connection of its own.
std::optional<Response> exchange(const std::string& request) {
  Client c;
  if (!c.connected()) return std::nullopt;
  c.send(request);
  return c.read();
}

std::string request(const std::string& method, const std::string& target,
                    const std::string& extra = "") {
  return method + " " + target + " HTTP/1.1\r\nHost: localhost:8000\r\n" + extra + "\r\n";
}

// The service binary, run in a folder of its own with stdout and stderr in
// files. Only the process started here is ever signalled.
class Service {
 public:
  explicit Service(fs::path dir) : dir_(std::move(dir)) {}
  ~Service() { stop(); }

  fs::path stdoutPath() const { return dir_ / "stdout.txt"; }
  fs::path stderrPath() const { return dir_ / "stderr.txt"; }
  std::string out() const { return readFile(stdoutPath()); }
  std::string err() const { return readFile(stderrPath()); }

  void start() {
    const std::string out = stdoutPath().string(), err = stderrPath().string();
    pid_ = ::fork();
    if (pid_ == 0) {
      if (::chdir(dir_.c_str()) != 0) _exit(125);
      const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (o < 0 || e < 0) _exit(125);
      ::dup2(o, 1);
      ::dup2(e, 2);
      ::execl(WAYMARROW_BINARY, WAYMARROW_BINARY, static_cast<char*>(nullptr));
      _exit(127);
    }
    ASSERT_GT(pid_, 0);
  }

  // Waits until the service accepts connections; false when it ended first.
  bool waitUntilListening() {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
      if (exited()) return false;
      if (somethingListens()) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  // The exit status, once the process has ended by itself.
  std::optional<int> waitForExit(std::chrono::seconds limit = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (exited()) break;
      std::this_thread::sleep_for(10ms);
    }
    if (!exitStatus_ || !WIFEXITED(*exitStatus_)) return std::nullopt;
    return WEXITSTATUS(*exitStatus_);
  }

  pid_t pid() const { return pid_; }

  // How many descriptors the process has open.
  std::size_t openDescriptors() const {
    std::size_t n = 0;
    std::error_code ec;
    for (fs::directory_iterator it("/proc/" + std::to_string(pid_) + "/fd", ec), end;
         !ec && it != end; it.increment(ec))
      ++n;
    return n;
  }

  void stop() {
    if (pid_ <= 0 || exitStatus_) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    exitStatus_ = status;
  }

  // Polls until `done` holds, or time runs out.
  static bool eventually(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(10ms);
    }
    return true;
  }

 private:
  bool exited() {
    if (exitStatus_) return true;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) exitStatus_ = status;
    return exitStatus_.has_value();
  }

  fs::path dir_;
  pid_t pid_ = -1;
  std::optional<int> exitStatus_;
};

class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/waymarrow-e2e-XXXXXX";
    if (::mkdtemp(pattern) != nullptr) path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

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
    // The structured log holds JSON lines only (a sanitizer report or a
    // stray print would show here).
    for (const std::string& line : lines(service_.err())) {
      boost::system::error_code ec;
      const boost::json::value v = boost::json::parse(line, ec);
      EXPECT_TRUE(!ec && v.is_object()) << line;
    }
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
  const mode_t mask = ::umask(0);
  ::umask(mask);
  struct stat info{};
  ASSERT_EQ(::stat(settings.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0777 & ~mask);

  const std::vector<std::string> log = lines(service.err());
  ASSERT_EQ(log.size(), 1u) << service.err();
  const boost::json::object entry = boost::json::parse(log[0]).as_object();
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
  EXPECT_EQ(exiting.at("error").as_string(), "listen tcp :8000: bind: Address already in use");
  EXPECT_TRUE(exiting.contains("stacktrace"));
  EXPECT_EQ(service.out(), "");
}

TEST_F(ServingTest, StartupNoticeOncePlainIntoAFile) {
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
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (::chdir(dir.path().c_str()) != 0) _exit(125);
    const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (e < 0) _exit(125);
    ::dup2(e, 2);
    ::execl(WAYMARROW_BINARY, WAYMARROW_BINARY, static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string out;
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (out.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char chunk[256];
    const ssize_t n = ::read(master, chunk, sizeof chunk);
    if (n <= 0) break;
    out.append(chunk, static_cast<std::size_t>(n));
  }
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(master);
  // The terminal turns the line feed into CR LF.
  EXPECT_TRUE(out == "\xE2\x87\xA8 http server started on \x1b[32m[::]:8000\x1b[0m\r\n" ||
              out == "\xE2\x87\xA8 http server started on \x1b[32m0.0.0.0:8000\x1b[0m\r\n")
      << out;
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
  const TableRow rows[] = {
      {"GET", "/nospoiler", "HTTP/1.1 200 OK", json, "report"},
      {"GET", "/spoiler", "HTTP/1.1 200 OK", json, "report"},
      {"GET", "/spoiler?x=1", "HTTP/1.1 200 OK", json, "report"},
      {"OPTIONS", "/nospoiler", "HTTP/1.1 204 No Content", allowOnly, ""},
      {"OPTIONS", "/spoiler", "HTTP/1.1 204 No Content", allowOnly, ""},
      {"HEAD", "/spoiler", "HTTP/1.1 405 Method Not Allowed", allowOnly, ""},
      {"HEAD", "/nospoiler", "HTTP/1.1 405 Method Not Allowed", allowOnly, ""},
      {"POST", "/spoiler", "HTTP/1.1 405 Method Not Allowed", allowJson, notAllowed},
      {"PUT", "/nospoiler", "HTTP/1.1 405 Method Not Allowed", allowJson, notAllowed},
      {"DELETE", "/spoiler", "HTTP/1.1 405 Method Not Allowed", allowJson, notAllowed},
      {"get", "/spoiler", "HTTP/1.1 405 Method Not Allowed", allowJson, notAllowed},
      {"FROB", "/nospoiler", "HTTP/1.1 405 Method Not Allowed", allowJson, notAllowed},
      {"GET", "/spoiler/", "HTTP/1.1 404 Not Found", json, notFound},
      {"GET", "/Spoiler", "HTTP/1.1 404 Not Found", json, notFound},
      {"GET", "/", "HTTP/1.1 404 Not Found", json, notFound},
      {"GET", "/favicon.ico", "HTTP/1.1 404 Not Found", json, notFound},
      {"GET", "/%73poiler", "HTTP/1.1 404 Not Found", json, notFound},
      {"OPTIONS", "/other", "HTTP/1.1 404 Not Found", json, notFound},
      {"POST", "/", "HTTP/1.1 404 Not Found", json, notFound},
      {"OPTIONS", "*", "HTTP/1.1 204 No Content", allowOnly, ""},
      {"GET", "*", "HTTP/1.1 404 Not Found", json, notFound},
      {"HEAD", "/", "HTTP/1.1 404 Not Found", dateOnly, ""},
      {"HEAD", "/Spoiler", "HTTP/1.1 404 Not Found", dateOnly, ""},
      {"GET", "/?pretty", "HTTP/1.1 404 Not Found", json, "{\n  \"message\": \"Not Found\"\n}\n"},
      {"PUT", "/spoiler?pretty=0", "HTTP/1.1 405 Method Not Allowed", allowJson,
       "{\n  \"message\": \"Method Not Allowed\"\n}\n"},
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
// (The limit is raised again before a connection is let in: a thread that
// starts at the very limit would trip the sanitizers' own checks, which need
// descriptors too.)
TEST_F(ServingTest, AcceptFailuresBackOffAndRecover) {
  // Let the descriptor count settle (the start-up probe's connection).
  std::size_t idle = service_.openDescriptors();
  for (int i = 0; i < 50; ++i) {
    std::this_thread::sleep_for(20ms);
    const std::size_t again = service_.openDescriptors();
    if (again == idle) break;
    idle = again;
  }
  ASSERT_GT(idle, 3u);
  rlimit original{};
  ASSERT_EQ(::prlimit(service_.pid(), RLIMIT_NOFILE, nullptr, &original), 0);
  auto limitTo = [&](rlim_t n) {
    const rlimit changed{n, original.rlim_max};
    ASSERT_EQ(::prlimit(service_.pid(), RLIMIT_NOFILE, &changed, nullptr), 0);
  };
  const std::vector<std::string> doubling = {"5ms",   "10ms",  "20ms",  "40ms", "80ms",
                                             "160ms", "320ms", "640ms", "1s",   "1s"};

  // One connection in, then no descriptor left for the next.
  Client holder;
  ASSERT_TRUE(holder.connected());
  ASSERT_TRUE(Service::eventually([&] { return service_.openDescriptors() == idle + 1; }));
  limitTo(idle + 1);
  Client waiting;
  ASSERT_TRUE(waiting.connected());
  ASSERT_TRUE(Service::eventually(
      [&] { return acceptErrorDelays(service_.out()).size() >= doubling.size(); }))
      << service_.out();
  std::vector<std::string> delays = acceptErrorDelays(service_.out());
  delays.resize(doubling.size());
  EXPECT_EQ(delays, doubling);

  // With descriptors to be had, the waiting connection is let in.
  limitTo(original.rlim_cur);
  waiting.send(request("GET", "/x"));
  const std::optional<Response> r = waiting.read();
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->statusLine, "HTTP/1.1 404 Not Found");
  const std::size_t failures = acceptErrorDelays(service_.out()).size();

  // The next run of failures starts again at 5 ms.
  ASSERT_TRUE(Service::eventually([&] { return service_.openDescriptors() == idle + 2; }));
  limitTo(idle + 2);
  Client again;
  ASSERT_TRUE(again.connected());
  ASSERT_TRUE(Service::eventually(
      [&] { return acceptErrorDelays(service_.out()).size() >= failures + 2; }));
  delays = acceptErrorDelays(service_.out());
  EXPECT_EQ(delays[failures], "5ms");
  EXPECT_EQ(delays[failures + 1], "10ms");
  limitTo(original.rlim_cur);
  again.send(request("GET", "/x"));
  ASSERT_TRUE(again.read().has_value());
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
  ASSERT_TRUE(Service::eventually([&] { return service_.out().find(expected) != std::string::npos; }))
      << service_.out();
  const std::string out = service_.out();
  const std::size_t at = out.find(expected);
  const std::string firstLine = out.substr(at, out.find('\n', at) - at);
  EXPECT_NE(firstLine.find("missing/Spoiler.log"), std::string::npos) << firstLine;
  EXPECT_TRUE(out.ends_with("\n"));
  // A stack trace follows the line.
  EXPECT_GT(lines(out.substr(at)).size(), 2u) << out;
  // Nothing about it in the structured log.
  EXPECT_EQ(lines(service_.err()).size(), 1u) << service_.err();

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
