// End-to-end tests of the service under tight process limits: a soft limit
// on open descriptors below the connections it is asked to hold, and no room
// left for another thread.
#include <sys/resource.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "service_process.h"

namespace {

using namespace waymarrow::e2e;
using namespace std::chrono_literals;


// One line of /proc/PID/status or /proc/PID/limits, found by its start.
std::string procLine(pid_t pid, const std::string& file, const std::string& start) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(start, 0) == 0) return line;
  return {};
}

// Whether the service has closed this client's connection (nothing is ever
// sent on these, so a read that ends at once is the end of the stream).
bool closedByPeer(const Client& c) {
  char byte = 0;
  return ::recv(c.fd(), &byte, 1, MSG_DONTWAIT | MSG_PEEK) == 0;
}

class ResourceLimitsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    writeDemoSetup(dir_.path());
    waitUntilPortFree();
  }

  void start() {
    service_.start();
    ASSERT_TRUE(service_.waitUntilListening()) << service_.err();
  }

  void expectReport() {
    Client c;
    ASSERT_TRUE(c.connected());
    c.setReceiveTimeout(5s);
    c.send(request("GET", "/nospoiler"));
    Response r;
    ASSERT_EQ(c.readReply(r), ReadOutcome::Reply);
    EXPECT_EQ(r.statusLine, "HTTP/1.1 200 OK");
  }

  TempDir dir_;
  Service service_{dir_.path()};
};

// Started with a soft limit of 256 descriptors, as many desktops set it (or
// 1,024), it raises the limit to the hard one and holds 300 idle
// connections while still answering a new one.
TEST_F(ResourceLimitsTest, HoldsMoreConnectionsThanTheSoftDescriptorLimit) {
  WAYMARROW_SKIP_ON_WINDOWS("Windows has no limit on open sockets");
  constexpr std::size_t count = 300;
  ASSERT_GE(raiseOpenFileLimit(count + 64), count + 64);
  std::vector<std::string> words{"prlimit", "--nofile=256:4096", "--"};
  for (const std::string& word : commandUnderTest()) words.push_back(word);
  service_.setCommand(words);
  start();
  // "Max open files            4096                 4096                 files"
  const std::string limit = procLine(service_.pid(), "limits", "Max open files");
  std::istringstream limits(limit.substr(std::string("Max open files").size()));
  std::string soft, hard;
  limits >> soft >> hard;
  EXPECT_EQ(soft, "4096") << limit;
  EXPECT_EQ(hard, "4096") << limit;

  const std::size_t threadsBefore = service_.settled().threads;
  std::vector<std::unique_ptr<Client>> idle;
  for (std::size_t i = 0; i < count; ++i) {
    idle.push_back(std::make_unique<Client>());
    ASSERT_TRUE(idle.back()->connected()) << i;
  }
  ASSERT_TRUE(Service::eventually([&] { return service_.threadCount() >= threadsBefore + count; }, 30s))
      << service_.threadCount() << " threads, " << threadsBefore << " before";
  expectReport();
  EXPECT_EQ(service_.out().find("Accept error"), std::string::npos) << service_.out();
}

// Under a limit of 256 descriptors the service holds at most 192
// connections, keeping 64 descriptors for the files it reads: of 300 clients
// that each get a report and then stay idle, the oldest are closed to let
// the newer in, a tracker's polls meanwhile are answered, the descriptors
// stay within the limit, and a note says why connections were closed.
TEST_F(ResourceLimitsTest, AtTheConnectionCapTheOldestIdleConnectionsMakeRoom) {
  WAYMARROW_SKIP_ON_WINDOWS("the cap comes from the descriptor limit on Linux only");
  constexpr std::size_t count = 300;
  constexpr std::size_t cap = 256 - 64;
  ASSERT_GE(raiseOpenFileLimit(count + 64), count + 64);
  std::vector<std::string> words{"prlimit", "--nofile=256:256", "--"};
  for (const std::string& word : commandUnderTest()) words.push_back(word);
  service_.setCommand(words);
  start();

  std::vector<std::unique_ptr<Client>> idle;
  std::size_t mostDescriptors = 0;
  for (std::size_t i = 0; i < count; ++i) {
    idle.push_back(std::make_unique<Client>());
    Client& c = *idle.back();
    ASSERT_TRUE(c.connected()) << i;
    c.setReceiveTimeout(5s);
    c.send(request("GET", "/nospoiler"));
    Response r;
    ASSERT_EQ(c.readReply(r), ReadOutcome::Reply) << i;
    ASSERT_EQ(r.statusLine, "HTTP/1.1 200 OK") << i;
    if (i % 50 == 0) expectReport();  // the tracker's poll
    mostDescriptors = std::max(mostDescriptors, service_.openDescriptors());
  }
  expectReport();
  EXPECT_LT(mostDescriptors, 256u);
  // The oldest were closed, the newest held; each poll may have taken the
  // place of one more.
  EXPECT_TRUE(closedByPeer(*idle.front()));
  EXPECT_FALSE(closedByPeer(*idle.back()));
  std::size_t stillOpen = 0;
  for (const auto& c : idle) stillOpen += closedByPeer(*c) ? 0 : 1;
  EXPECT_LE(stillOpen, cap);
  EXPECT_GE(stillOpen, cap - 8);

  const std::string note =
      "waymarrow: http: connection limit reached (192 open): the oldest idle connection was "
      "closed for a new one\n";
  ASSERT_TRUE(Service::eventually([&] { return occurrences(service_.out(), note) == 1; }))
      << service_.out();
  EXPECT_EQ(service_.out().find("Accept error"), std::string::npos) << service_.out();
  EXPECT_EQ(service_.out().find("Too many open files"), std::string::npos) << service_.out();
}

// With no address space left for another thread's stack, a new connection
// cannot get its thread: the note says so, only that connection is closed,
// and once threads end, new connections are served again.
TEST_F(ResourceLimitsTest, ConnectionWithoutAThreadIsClosedAndNamedSo) {
  WAYMARROW_SKIP_ON_WINDOWS("the limit is set through Linux's prlimit");
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's own mappings do not fit an address-space limit";
#endif
  start();
  // Measured once a request has been served and the threads have settled,
  // so that what the service makes on first use (output threads, the
  // allocator's arenas) is already inside the figure.
  expectReport();
  const std::size_t threadsBefore = service_.settled().threads;
  // Room for a few more thread stacks than the service has now, no more.
  std::istringstream vmSize(procLine(service_.pid(), "status", "VmSize:").substr(7));
  std::size_t kib = 0;
  ASSERT_TRUE(vmSize >> kib);
  const rlimit tight{.rlim_cur = (kib + 64 * 1024) * 1024, .rlim_max = RLIM_INFINITY};
  ASSERT_EQ(::prlimit(service_.pid(), RLIMIT_AS, &tight, nullptr), 0);

  std::vector<std::unique_ptr<Client>> idle;
  std::size_t served = 0;
  std::size_t closed = 0;
  // Each connection either gets its thread or is closed; stop after the
  // second that is closed (the accept loop waits longer after each).
  while (closed < 2 && idle.size() < 500) {
    idle.push_back(std::make_unique<Client>());
    ASSERT_TRUE(idle.back()->connected()) << idle.size();
    const Client& c = *idle.back();
    ASSERT_TRUE(Service::eventually(
        [&] { return closedByPeer(c) || service_.threadCount() > threadsBefore + served; }))
        << idle.size();
    if (closedByPeer(c)) {
      ++closed;
    } else {
      ++served;
    }
  }
  ASSERT_EQ(closed, 2u) << served << " connections served";
  EXPECT_GT(served, 0u);
  // Every other connection is still open.
  std::size_t stillOpen = 0;
  for (const auto& c : idle) stillOpen += closedByPeer(*c) ? 0 : 1;
  EXPECT_EQ(stillOpen, served);

  const std::string note =
      "waymarrow: http: cannot create a thread for a new connection: Resource temporarily "
      "unavailable; connection closed; retrying in ";
  ASSERT_TRUE(Service::eventually([&] { return occurrences(service_.out(), note) == 2; }))
      << service_.out();
  EXPECT_EQ(occurrences(service_.out(), "\n"), 3u) << service_.out();  // the start-up notice and the two
  EXPECT_EQ(service_.out().find("Accept error"), std::string::npos) << service_.out();

  idle.clear();
  ASSERT_TRUE(Service::eventually([&] { return service_.threadCount() <= threadsBefore; }))
      << service_.threadCount();
  expectReport();
  EXPECT_TRUE(service_.running());
}

}  // namespace
