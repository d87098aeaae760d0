// End-to-end test of the service whose stdout and stderr are pipes that
// nobody reads for a while (a console window with a selection in it, a
// terminal paused with Ctrl+S): requests are still answered, the entries
// that do not fit are dropped and counted, and once the streams are read
// again a note says how many were lost.
#include <gtest/gtest.h>

#include <unistd.h>

#include <boost/json.hpp>

#include <chrono>
#include <iostream>
#include <optional>
#include <string>

#include "service_process.h"

namespace {

using namespace waymarrow::e2e;
using namespace std::chrono_literals;

// Appends all that can be read from a held pipe now.
void readAvailable(int fd, std::string& out) {
  char chunk[65536];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n <= 0) return;
    out.append(chunk, static_cast<std::size_t>(n));
  }
}

// The sum of N over the lines "waymarrow: N entries dropped: standard
// output was blocked".
std::size_t droppedOnStdout(const std::string& out) {
  std::size_t total = 0;
  for (const std::string& line : lines(out)) {
    static const std::string prefix = "waymarrow: ";
    static const std::string suffix = " entries dropped: standard output was blocked";
    if (line.starts_with(prefix) && line.ends_with(suffix))
      total += std::stoul(line.substr(prefix.size(), line.size() - prefix.size() - suffix.size()));
  }
  return total;
}

// The sum of N over the lines "waymarrow: the same failure N more times
// since ...".
std::size_t countedFailures(const std::string& out) {
  std::size_t total = 0;
  for (const std::string& line : lines(out)) {
    static const std::string prefix = "waymarrow: the same failure ";
    if (line.starts_with(prefix)) total += std::stoul(line.substr(prefix.size()));
  }
  return total;
}

// The sum of "dropped" over the log's notes about entries it lost.
std::size_t droppedOnStderr(const std::string& err) {
  std::size_t total = 0;
  for (const std::string& line : lines(err)) {
    boost::system::error_code ec;
    const boost::json::value v = boost::json::parse(line, ec);
    if (ec || !v.is_object()) continue;
    const boost::json::object& entry = v.as_object();
    if (entry.contains("msg") && entry.at("msg") == "Log entries dropped: standard error was blocked")
      total += static_cast<std::size_t>(entry.at("dropped").as_int64());
  }
  return total;
}

TEST(BlockedOutput, RequestsAreAnsweredWhileNeitherStreamIsRead) {
  constexpr int failingRequests = 200;
  TempDir dir;
  fs::create_directory(dir.path() / "saves");
  // Doors of no region, with long names: each /nospoiler logs warnings of
  // 16 KiB each, enough to fill the log's queue within a few requests.
  std::string save = "seed|7\n";
  for (int i = 0; i < 40; ++i)
    save += "randomizer entered portal " + std::string(16 * 1024, static_cast<char>('a' + i % 26)) +
            std::to_string(i) + "|1\n";
  writeFile(dir.path() / "saves" / "Slot_0.tunic", save);
  // A spoiler log that is not there, under a long name: every /spoiler fails,
  // and its entry on stdout is long too.
  const std::string missing = std::string(200, 'm') + "/" + std::string(200, 'n') + "/Spoiler.log";
  writeSettings(dir.path(), "saves", missing);
  waitUntilPortFree();
  Service service(dir.path());
  service.start(Service::Streams::UnreadPipes);
  ASSERT_TRUE(service.waitUntilListening()) << "the service ended";

  const auto started = std::chrono::steady_clock::now();
  int warned = 0;
  for (int i = 0; i < failingRequests; ++i) {
    Client failing;
    ASSERT_TRUE(failing.connected());
    failing.setReceiveTimeout(5s);
    failing.send(request("GET", "/spoiler"));
    Response ignored;
    // Closed at once without a reply, not held while its entry waits.
    ASSERT_EQ(failing.readReply(ignored), ReadOutcome::Closed) << "request " << i;
    if (i % 4 == 0) {
      const std::optional<Response> r = exchange(request("GET", "/nospoiler"));
      ASSERT_TRUE(r.has_value()) << "request " << i;
      ASSERT_EQ(r->statusLine, "HTTP/1.1 200 OK");
      EXPECT_NE(r->body.find(R"("Seed":"7")"), std::string::npos);
      ++warned;
    }
  }
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - started);
  std::cout << "[ figures  ] " << failingRequests << " failing and " << warned
            << " warned requests with both streams unread: " << took.count() << " ms\n";

  // The log is there at last: the next /spoiler ends the failure, and its
  // count goes out.
  fs::create_directories(dir.path() / missing.substr(0, missing.rfind('/')));
  writeFile(dir.path() / missing, "");
  const std::optional<Response> spoiler = exchange(request("GET", "/spoiler"));
  ASSERT_TRUE(spoiler.has_value());
  EXPECT_EQ(spoiler->statusLine, "HTTP/1.1 200 OK");

  // Read again, every failure is in its one entry or in its count on
  // stdout, and the log notes what it lost as an entry of its own. A
  // failure that repeats no longer fills stdout.
  std::string out;
  std::string err;
  const auto accounted = [&] {
    return occurrences(out, ": http: panic serving ") + countedFailures(out) + droppedOnStdout(out);
  };
  const bool allAccounted = Service::eventually(
      [&] {
        readAvailable(service.heldStdout(), out);
        readAvailable(service.heldStderr(), err);
        return accounted() >= static_cast<std::size_t>(failingRequests) && droppedOnStderr(err) > 0;
      },
      20s);
  EXPECT_TRUE(allAccounted) << occurrences(out, ": http: panic serving ") << " entries, "
                            << countedFailures(out) << " counted, " << droppedOnStdout(out)
                            << " dropped on stdout, " << droppedOnStderr(err) << " on stderr";
  EXPECT_EQ(accounted(), static_cast<std::size_t>(failingRequests));
  EXPECT_EQ(occurrences(out, ": http: panic serving "), 1u) << out;
  expectJsonLinesOnly(err);
  std::cout << "[ figures  ] stdout: " << occurrences(out, ": http: panic serving ")
            << " entries written, " << countedFailures(out) << " counted, " << droppedOnStdout(out)
            << " dropped; stderr: " << lines(err).size() << " entries written, "
            << droppedOnStderr(err) << " dropped\n";

  // And it goes on serving.
  const std::optional<Response> r = exchange(request("GET", "/nospoiler"));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->statusLine, "HTTP/1.1 200 OK");
  EXPECT_TRUE(service.running());
}

}  // namespace
