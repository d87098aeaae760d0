#include "service_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <ostream>
#include <sstream>
#include <thread>
#include <vector>

namespace waymarrow::e2e {

using namespace std::chrono_literals;

// A file that cannot be opened reads as an empty string, so Service::out() and err() can be polled
// before the child has created its files.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

void writeFile(const fs::path& path, const std::string& text) {
  // The temporary stream is flushed and closed at the end of this statement, so a process started
  // next finds the whole text.
  std::ofstream(path, std::ios::binary) << text;
}

// A final newline adds no empty entry: "a\nb\n" gives two lines, while "a\n\nb" gives three.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Matches do not overlap: "aa" occurs once in "aaa". The needle must not be empty, since the
// search advances by its length.
std::size_t occurrences(std::string_view text, std::string_view needle) {
  std::size_t n = 0;
  for (std::size_t at = text.find(needle); at != std::string_view::npos;
       at = text.find(needle, at + needle.size()))
    ++n;
  return n;
}

int connectTo(const char* address) {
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
  // When these ten seconds pass without data, recv fails with EAGAIN, which Client::fill() records
  // as a time-out rather than an end of the stream.
  timeval timeout{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  return fd;
}

// The probe is a real connection that the service may accept, so its descriptor count can be one
// higher for a moment afterwards.
bool somethingListens() {
  const int fd = connectTo();
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

void waitUntilPortFree() {
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (somethingListens()) {
    // A failed ASSERT returns from this function only; the caller carries on unless it checks for
    // a fatal failure itself.
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "port 8000 stays taken";
    std::this_thread::sleep_for(50ms);
  }
}

std::size_t raiseOpenFileLimit(std::size_t wanted) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  if (limit.rlim_cur < wanted) {
    // The soft limit may not pass the hard one: wanting 4096 with a hard limit of 2048 sets 2048.
    // The limit is read again below, so the result is right even if setting it failed.
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min<rlim_t>(wanted, limit.rlim_max);
    ::setrlimit(RLIMIT_NOFILE, &limit);
    ::getrlimit(RLIMIT_NOFILE, &limit);
  }
  return static_cast<std::size_t>(limit.rlim_cur);
}

std::vector<std::string> Response::headerNames() const {
  std::vector<std::string> names;
  for (const auto& h : headers) names.push_back(h.first);
  return names;
}

// Names are compared exactly, case included, because the tests check the bytes as sent. Of
// duplicates, the first wins.
std::optional<std::string> Response::header(const std::string& name) const {
  for (const auto& h : headers)
    if (h.first == name) return h.second;
  return std::nullopt;
}

void PrintTo(ReadOutcome outcome, std::ostream* os) {
  switch (outcome) {
    case ReadOutcome::Reply: *os << "Reply"; return;
    case ReadOutcome::Closed: *os << "Closed"; return;
    case ReadOutcome::Broken: *os << "Broken"; return;
    case ReadOutcome::TimedOut: *os << "TimedOut"; return;
  }
}

namespace {

// Returns at least one element, even for an empty head, which is why readReply may take element 0
// unchecked. "A\r\nB" gives "A" and "B"; the last piece has no CRLF, and substr cuts its oversized
// count at the end of the text.
std::vector<std::string> splitHeadLines(const std::string& head) {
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

}  // namespace

Client::Client(const char* address) : fd_(connectTo(address)) {}

Client::~Client() {
  if (fd_ >= 0) ::close(fd_);
}

void Client::send(const std::string& data) {
  // MSG_NOSIGNAL turns a write to a closed connection into an error; without it SIGPIPE would end
  // the whole test process.
  ASSERT_EQ(::send(fd_, data.data(), data.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(data.size()));
}

bool Client::trySend(std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    // The kernel may take only part of the data, so the rest is offered again until nothing is
    // left.
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// 1500 ms becomes 1 s and 500000 µs. Zero means no time-out at all to the socket, so a read could
// then block forever.
void Client::setReceiveTimeout(std::chrono::milliseconds timeout) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

// Works while the socket is open, even after the peer has ended the stream, but not after
// closeWithReset().
int Client::localPort() const {
  sockaddr_storage sa{};
  socklen_t len = sizeof sa;
  ::getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len);
  if (sa.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&sa)->sin6_port);
  return ntohs(reinterpret_cast<sockaddr_in*>(&sa)->sin_port);
}

// Bytes past the end of this reply stay in buffered_ for the next call, which is how pipelined
// replies are told apart.
ReadOutcome Client::readReply(Response& r) {
  r = Response{};
  // How the stream ended when a reply is cut short.
  auto ended = [this] {
    if (timedOut_) return ReadOutcome::TimedOut;
    // An empty buffer means that the stream ended between replies; leftover bytes mean that it
    // ended inside a head.
    return buffered_.empty() ? ReadOutcome::Closed : ReadOutcome::Broken;
  };
  std::size_t end;
  while ((end = buffered_.find("\r\n\r\n")) == std::string::npos)
    if (!fill()) return ended();
  const std::vector<std::string> headLines = splitHeadLines(buffered_.substr(0, end));
  r.statusLine = headLines[0];
  for (std::size_t i = 1; i < headLines.size(); ++i) {
    const std::size_t colon = headLines[i].find(": ");
    if (colon == std::string::npos) return ReadOutcome::Broken;
    r.headers.emplace_back(headLines[i].substr(0, colon), headLines[i].substr(colon + 2));
  }
  if (const auto length = r.header("Content-Length")) {
    const std::size_t n = std::stoul(*length);
    // The 4 is the blank line "\r\n\r\n" after the head: with end at 100 and a length of 33, 137
    // bytes must be buffered before the body is cut out.
    while (buffered_.size() < end + 4 + n)
      if (!fill()) return timedOut_ ? ReadOutcome::TimedOut : ReadOutcome::Broken;
    r.body = buffered_.substr(end + 4, n);
    buffered_.erase(0, end + 4 + n);
  } else {
    buffered_.erase(0, end + 4);
  }
  return ReadOutcome::Reply;
}

std::optional<Response> Client::read() {
  Response r;
  if (readReply(r) != ReadOutcome::Reply) return std::nullopt;
  return r;
}

// Bytes left over from earlier reads come first in the result. A reset counts as an end just as an
// orderly close does; a time-out gives false, with what had arrived still handed over.
bool Client::readToEnd(std::string& out) {
  while (fill()) {
  }
  out = std::move(buffered_);
  // A moved-from string has an unspecified value, so it is emptied before the buffer is used
  // again.
  buffered_.clear();
  return eof_;
}

// Returns 0 on an end, an error or a time-out alike. What came stays buffered, so a later
// readReply still sees it.
std::size_t Client::receiveSome(std::size_t limit) {
  const std::size_t before = buffered_.size();
  fill(limit);
  return buffered_.size() - before;
}

void Client::closeWithReset() {
  if (fd_ < 0) return;
  const linger abort{1, 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  ::close(fd_);
  // Keeps the destructor from closing the same number again, which by then could belong to another
  // descriptor.
  fd_ = -1;
}

// The one place that receives. It sets eof_ and timedOut_ only when nothing came, so they are
// meaningful just after a false result. The limit must be above 0: a zero-length recv returns 0,
// which reads as an end of the stream.
bool Client::fill(std::size_t limit) {
  char chunk[65536];
  const ssize_t n = ::recv(fd_, chunk, std::min(limit, sizeof chunk), 0);
  if (n <= 0) {
    eof_ = n == 0 || errno == ECONNRESET;
    timedOut_ = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    return false;
  }
  buffered_.append(chunk, static_cast<std::size_t>(n));
  return true;
}

// Gives nullopt both when the connection fails and when no whole reply arrives; use a Client and
// readReply to learn which.
std::optional<Response> exchange(const std::string& request) {
  Client c;
  if (!c.connected()) return std::nullopt;
  c.send(request);
  return c.read();
}

// `extra` holds whole header lines, each with its own CRLF, such as "Connection: close\r\n"; the
// CRLF added last is then the blank line that ends the head.
std::string request(const std::string& method, const std::string& target,
                    const std::string& extra) {
  return method + " " + target + " HTTP/1.1\r\nHost: localhost:8000\r\n" + extra + "\r\n";
}

std::string environmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

std::chrono::milliseconds loadDuration(std::chrono::milliseconds full) {
  if (environmentValue("WAYMARROW_E2E_LONG") == "1") return full;
  return std::min<std::chrono::milliseconds>(full, 500ms);
}

std::vector<std::string> commandUnderTest() {
  std::vector<std::string> words;
  std::istringstream launcher(environmentValue("WAYMARROW_E2E_LAUNCHER"));
  // Splitting at whitespace means that a launcher word cannot contain a space. The binary's path
  // is added as one word, so it can.
  for (std::string word; launcher >> word;) words.push_back(word);
  std::string binary = environmentValue("WAYMARROW_E2E_BINARY");
  words.push_back(binary.empty() ? WAYMARROW_E2E_OWN_BINARY : binary);
  return words;
}

ServiceCommand::ServiceCommand() : ServiceCommand(commandUnderTest()) {}

// `words` must hold at least the program.
ServiceCommand::ServiceCommand(std::vector<std::string> words) : words_(std::move(words)) {
  // A launcher named without a folder is looked up on PATH here: execvp
  // may allocate, which a child of a threaded process must not.
  if (words_.front().find('/') == std::string::npos) {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path != nullptr ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');) {
      // An empty PATH entry stands for the current directory. If no folder has the program, the
      // word stays as it is, and a failing execv ends the child with 127.
      const std::string candidate = (dir.empty() ? "." : dir) + "/" + words_.front();
      if (::access(candidate.c_str(), X_OK) == 0) {
        words_.front() = candidate;
        break;
      }
    }
  }
  // These pointers lead into the strings of words_, so words_ must not change from here on, and a
  // copied object would point into the original; hence the deleted copies.
  for (std::string& word : words_) argv_.push_back(word.data());
  argv_.push_back(nullptr);
}

void ServiceCommand::exec() const {
  ::execv(argv_[0], argv_.data());
  // _exit skips exit handlers and the flushing of stdio buffers, which in a forked child are
  // copies of the test process's own.
  _exit(127);
}

void Service::start(Streams streams) {
  // Built before the fork, as the command below is, because making strings may allocate.
  const std::string out = stdoutPath().string(), err = stderrPath().string();
  // For closed pipes the reading ends go before the fork, so that no byte
  // the service writes can ever be read.
  int pipeOut[2] = {-1, -1}, pipeErr[2] = {-1, -1};
  if (streams == Streams::ClosedPipes) {
    // O_CLOEXEC keeps the pipe ends out of other programs started meanwhile. The dup2 copies on 1
    // and 2 do not inherit the flag, so they survive the exec.
    ASSERT_EQ(::pipe2(pipeOut, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(pipeErr, O_CLOEXEC), 0);
    ::close(pipeOut[0]);
    ::close(pipeErr[0]);
  }
  if (streams == Streams::UnreadPipes) {
    ASSERT_EQ(::pipe2(pipeOut, O_CLOEXEC | O_NONBLOCK), 0);
    ASSERT_EQ(::pipe2(pipeErr, O_CLOEXEC | O_NONBLOCK), 0);
    // The writing ends block, as a shell's pipe does; the smallest buffer
    // fills after a few entries.
    for (const int end : {pipeOut[1], pipeErr[1]}) {
      ::fcntl(end, F_SETFL, ::fcntl(end, F_GETFL) & ~O_NONBLOCK);
      ::fcntl(end, F_SETPIPE_SZ, 4096);
    }
    // Owned by this object from here on and closed in the destructor.
    heldOut_ = pipeOut[0];
    heldErr_ = pipeErr[0];
  }
  const ServiceCommand command = command_.empty() ? ServiceCommand() : ServiceCommand(command_);
  pid_ = ::fork();
  if (pid_ == 0) {
    // Only async-signal-safe calls between fork and exec: the test process
    // may have threads.
    if (::chdir(dir_.c_str()) != 0) _exit(125);
    int o = pipeOut[1], e = pipeErr[1];
    if (streams == Streams::Files) {
      o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    // Status 125 marks a failed set-up in the child, as opposed to 127 for a failed exec.
    if (o < 0 || e < 0) _exit(125);
    ::dup2(o, 1);
    ::dup2(e, 2);
    // Only the three standard streams, as from a shell: whatever the test
    // runner left open would otherwise sit among the service's descriptors.
    ::close_range(3, ~0U, 0);
    // Signal dispositions and the mask as a shell leaves them: an ignored
    // SIGPIPE would stay ignored across exec.
    ::signal(SIGPIPE, SIG_DFL);
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    command.exec();
  }
  // The parent drops its writing ends so that the reading side can see an end of file once the
  // service has gone.
  if (streams != Streams::Files) {
    ::close(pipeOut[1]);
    ::close(pipeErr[1]);
  }
  ASSERT_GT(pid_, 0);
}

// The exit check comes before the probe, so a process that died early is reported at once instead
// of after 20 seconds.
bool Service::waitUntilListening() {
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < deadline) {
    if (exited()) return false;
    if (somethingListens()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

std::optional<int> Service::waitForExit(std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (exited()) break;
    std::this_thread::sleep_for(10ms);
  }
  // Two cases give nullopt: still running at the limit, or ended by a signal, for instance after
  // stop().
  if (!exitStatus_ || !WIFEXITED(*exitStatus_)) return std::nullopt;
  return WEXITSTATUS(*exitStatus_);
}

// The pid is tested first, because waitpid with -1 would ask about any child of the test process.
bool Service::running() { return pid_ > 0 && !exited(); }

// Counts the entries in /proc. A process that has been reaped or was not started has no such
// folder and gives 0.
std::size_t Service::openDescriptors() const {
  std::size_t n = 0;
  std::error_code ec;
  for (fs::directory_iterator it("/proc/" + std::to_string(pid_) + "/fd", ec), end;
       !ec && it != end; it.increment(ec))
    ++n;
  return n;
}

int Service::lowestFreeDescriptor() const {
  std::vector<int> open;
  std::error_code ec;
  for (fs::directory_iterator it("/proc/" + std::to_string(pid_) + "/fd", ec), end;
       !ec && it != end; it.increment(ec))
    open.push_back(std::atoi(it->path().filename().c_str()));
  // The folder's order is not guaranteed to be numeric, and the search for the first gap needs it
  // to be: 0, 1, 2, 4, 5 gives 3.
  std::sort(open.begin(), open.end());
  int lowest = 0;
  for (int fd : open) {
    if (fd != lowest) break;
    ++lowest;
  }
  return lowest;
}

std::size_t Service::threadCount() const {
  std::size_t n = 0;
  std::error_code ec;
  for (fs::directory_iterator it("/proc/" + std::to_string(pid_) + "/task", ec), end;
       !ec && it != end; it.increment(ec))
    ++n;
  return n;
}

Service::Held Service::settled() const {
  Held held{threadCount(), openDescriptors()};
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  for (int still = 0; still < 10 && std::chrono::steady_clock::now() < deadline;) {
    std::this_thread::sleep_for(20ms);
    const Held again{threadCount(), openDescriptors()};
    still = again.threads == held.threads && again.descriptors == held.descriptors ? still + 1 : 0;
    held = again;
  }
  return held;
}

Service::~Service() {
  // The process ends before the held reading ends close; the other way round, its writes would
  // start failing while it still ran.
  stop();
  for (const int held : {heldOut_, heldErr_}) {
    if (held >= 0) ::close(held);
  }
}

void Service::stop() {
  // kill with -1 would signal every process the user may signal, and a pid already reaped may have
  // been given to another process, so both cases stop here.
  if (pid_ <= 0 || exitStatus_) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  exitStatus_ = status;
}

bool Service::eventually(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The condition is tested before the clock, so it is evaluated at least once, even with a limit
  // of 0.
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// waitpid reports an ended child only once, so its status is kept here and later calls answer from
// it.
bool Service::exited() {
  if (exitStatus_) return true;
  int status = 0;
  if (::waitpid(pid_, &status, WNOHANG) == pid_) exitStatus_ = status;
  return exitStatus_.has_value();
}

void writeSettings(const fs::path& dir, const std::string& saveFolder,
                   const std::string& spoilerLocation) {
  writeFile(dir / "settings.json", "{\n\t\"saveFolder\": \"" + saveFolder +
                                       "\",\n\t\"spoilerLocation\": \"" + spoilerLocation +
                                       "\"\n}");
}

pid_t startOnTerminal(const fs::path& folder, int& master, const std::string& errPath,
                      unsigned short columns) {
  const ServiceCommand command;
  winsize window{};
  window.ws_row = 24;
  window.ws_col = columns;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, columns == 0 ? nullptr : &window);
  if (pid == 0) {
    if (::chdir(folder.c_str()) != 0) _exit(125);
    if (!errPath.empty()) {
      const int e = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (e < 0) _exit(125);
      ::dup2(e, 2);
    }
    command.exec();
  }
  return pid;
}

void readTerminal(int master, std::string& out, const std::function<bool()>& done,
                  std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    pollfd p{master, POLLIN, 0};
    // Waiting at most 100 ms at a time lets `done` and the deadline be checked again even when the
    // terminal stays silent.
    if (::poll(&p, 1, 100) <= 0) continue;
    char chunk[4096];
    const ssize_t n = ::read(master, chunk, sizeof chunk);
    // On Linux, reading the master fails once the other end has been closed, so this is the normal
    // way out when the process ends.
    if (n <= 0) break;
    out.append(chunk, static_cast<std::size_t>(n));
  }
}

void writeDemoSetup(const fs::path& dir) {
  const fs::path demo = fs::path(WAYMARROW_SOURCE_DIR) / "examples" / "demo";
  fs::create_directory(dir / "saves");
  // copy_file throws when the target exists, so `dir` must not have been set up before. The
  // settings name both paths relative to `dir`, the folder that start() changes into.
  fs::copy_file(demo / "saves" / "Slot_0_demo.tunic", dir / "saves" / "Slot_0.tunic");
  fs::copy_file(demo / "Spoiler.log", dir / "Spoiler.log");
  writeSettings(dir, "saves", "Spoiler.log");
}

void DemoServiceTest::SetUp() {
  ASSERT_FALSE(dir_.path().empty());
  writeDemoSetup(dir_.path());
  waitUntilPortFree();
  service_.start();
  ASSERT_TRUE(service_.waitUntilListening()) << service_.err();
  const std::optional<Response> r = exchange(request("GET", "/nospoiler"));
  ASSERT_TRUE(r.has_value());
  ASSERT_EQ(r->statusLine, "HTTP/1.1 200 OK");
  report_ = r->body;
}

void DemoServiceTest::TearDown() {
  service_.stop();
  expectJsonLinesOnly(service_.err());
}

void expectFailsAgainWithoutReply(const std::string& target, int* clientPort) {
  SCOPED_TRACE(target);
  Client c;
  ASSERT_TRUE(c.connected());
  c.send(request("GET", target));
  std::string received;
  EXPECT_TRUE(c.readToEnd(received));
  EXPECT_EQ(received, "");
  if (clientPort != nullptr) *clientPort = c.localPort();
}

void expectFailsWithoutReply(const Service& service, const std::string& target,
                             const std::string& failure) {
  int port = 0;
  expectFailsAgainWithoutReply(target, &port);
  if (port == 0) return;  // the exchange failed, as said above
  SCOPED_TRACE(target);
  const std::string entry =
      "waymarrow: http: panic serving 127.0.0.1:" + std::to_string(port) + ": " + failure + "\n";
  EXPECT_TRUE(Service::eventually([&] { return service.out().find(entry) != std::string::npos; }))
      << service.out().substr(0, 2000);
}

void expectFailureCounted(const Service& service, const std::string& failure, int times) {
  const std::string head = "waymarrow: the same failure " + std::to_string(times) +
                           (times == 1 ? " more time since " : " more times since ");
  const std::string tail = " (" + failure + ")";
  const auto shown = [&] {
    for (const std::string& line : lines(service.out())) {
      // The time between: "14:02:11".
      if (line.size() == head.size() + 8 + tail.size() && line.starts_with(head) && line.ends_with(tail))
        return true;
    }
    return false;
  };
  EXPECT_TRUE(Service::eventually(shown)) << head << "..." << tail << " not in\n" << service.out().substr(0, 4000);
}

void expectJsonLinesOnly(const std::string& log) {
  // An empty log passes, but a blank line within it fails, since an empty text is not JSON.
  for (const std::string& line : lines(log)) {
    boost::system::error_code ec;
    const boost::json::value v = boost::json::parse(line, ec);
    EXPECT_TRUE(!ec && v.is_object()) << line;
  }
}

}  // namespace waymarrow::e2e
