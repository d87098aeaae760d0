#pragma once
// What the end-to-end tests share: the real binary started in a temporary
// folder of its own, stopped by its pid only, and raw loopback sockets to it
// on port 8000 with the replies read back byte for byte as sent.
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace waymarrow::e2e {

namespace fs = std::filesystem;

inline constexpr int port = 8000;

// The service under test is chosen when the tests run, from the environment:
//   WAYMARROW_E2E_BINARY          the executable (default: the waymarrow of
//                                 this build folder)
//   WAYMARROW_E2E_LAUNCHER        words put before it, split at spaces
//                                 (e.g. "wine")
//   WAYMARROW_E2E_TARGET_WINDOWS  1 when it is the Windows build
// An empty variable counts as unset.
std::string environmentValue(const char* name);

// Whether it is the waymarrow built in this build folder, started as it is
// (not another build, not through a launcher).
inline const bool targetIsOwnBuild =
    environmentValue("WAYMARROW_E2E_BINARY").empty() && environmentValue("WAYMARROW_E2E_LAUNCHER").empty();

// Whether the service under test is the Windows build (started through a
// launcher such as Wine): a test of something only Linux has skips there,
// saying why.
inline const bool targetIsWindows = environmentValue("WAYMARROW_E2E_TARGET_WINDOWS") == "1";
#define WAYMARROW_SKIP_ON_WINDOWS(why)            \
  switch (0)                                      \
  case 0:                                         \
  default:                                        \
    if (!::waymarrow::e2e::targetIsWindows) {     \
    } else                                        \
      GTEST_SKIP() << "not on Windows: " << why

// How long a test keeps up a load of fixed length: `full` when
// WAYMARROW_E2E_LONG=1 (CI's extra step), else at most half a second, which
// ./test.sh can afford for every such test.
std::chrono::milliseconds loadDuration(std::chrono::milliseconds full);

// The words that start the service under test: the launcher's, then the
// executable.
std::vector<std::string> commandUnderTest();

// The command line that starts the service under test (launcher words, then
// the executable), made ready before a fork so that the child only execs.
class ServiceCommand {
 public:
  ServiceCommand();
  // Another command: its words, the program first.
  explicit ServiceCommand(std::vector<std::string> words);
  ServiceCommand(const ServiceCommand&) = delete;
  ServiceCommand& operator=(const ServiceCommand&) = delete;

  // Replaces the process with the service; ends it with status 127 when
  // that fails. Async-signal-safe.
  [[noreturn]] void exec() const;

 private:
  std::vector<std::string> words_;
  std::vector<char*> argv_;
};

std::string readFile(const fs::path& path);
void writeFile(const fs::path& path, const std::string& text);
std::vector<std::string> lines(const std::string& text);

// How often `needle` occurs in `text`.
std::size_t occurrences(std::string_view text, std::string_view needle);

// A connected TCP socket to the service, or -1, with a receive time-out so
// that a test fails rather than hangs when a reply does not come.
int connectTo(const char* address = "127.0.0.1");

bool somethingListens();

// Another test (or a service left behind) may still hold the port.
void waitUntilPortFree();

// Raises this process's soft limit on open descriptors to at least `wanted`
// (up to the hard limit); a service started afterwards inherits it. Returns
// the soft limit in force afterwards.
std::size_t raiseOpenFileLimit(std::size_t wanted);

struct Response {
  std::string statusLine;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  std::vector<std::string> headerNames() const;
  std::optional<std::string> header(const std::string& name) const;
};

// How reading one reply ended.
enum class ReadOutcome {
  Reply,     // a whole reply
  Closed,    // the stream ended (FIN or RST) before any byte of a reply
  Broken,    // the stream ended, or the head was unreadable, part-way through
  TimedOut,  // nothing more arrived within the receive time-out
};

// Names the outcome in test failure messages.
void PrintTo(ReadOutcome outcome, std::ostream* os);

class Client {
 public:
  explicit Client(const char* address = "127.0.0.1");
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool connected() const { return fd_ >= 0; }
  int fd() const { return fd_; }

  // Sends all of `data`; a failure is a test failure.
  void send(const std::string& data);
  // Sends all of `data`; false when the connection refused it (safe to call
  // from any thread, records nothing).
  bool trySend(std::string_view data);

  void setReceiveTimeout(std::chrono::milliseconds timeout);

  // The local port, as the service sees the client.
  int localPort() const;

  // Reads one reply. A reply without Content-Length has no body here (every
  // reply of the service that has a body states its length).
  ReadOutcome readReply(Response& out);
  std::optional<Response> read();

  // Everything up to the end of the stream; false when it did not end.
  bool readToEnd(std::string& out);

  // Receives once, at most `limit` bytes, and returns how many came.
  std::size_t receiveSome(std::size_t limit);

  // Closes with a reset instead of an orderly end (SO_LINGER with time 0).
  void closeWithReset();

 private:
  bool fill(std::size_t limit = 65536);

  int fd_;
  std::string buffered_;
  bool eof_ = false;
  bool timedOut_ = false;
};

// One request, one reply, on a connection of its own.
std::optional<Response> exchange(const std::string& request);

std::string request(const std::string& method, const std::string& target,
                    const std::string& extra = "");

// The service binary, run in a folder of its own with stdout and stderr in
// files. Only the process started here is ever signalled.
class Service {
 public:
  explicit Service(fs::path dir) : dir_(std::move(dir)) {}
  ~Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  fs::path stdoutPath() const { return dir_ / "stdout.txt"; }
  fs::path stderrPath() const { return dir_ / "stderr.txt"; }
  std::string out() const { return readFile(stdoutPath()); }
  std::string err() const { return readFile(stderrPath()); }

  // Where the service's stdout and stderr go: files in the folder, pipes
  // whose reading end is already closed (as after `| head -n1` ended), or
  // pipes of the smallest size that the test holds and reads only when it
  // likes (a console that stopped taking output).
  enum class Streams { Files, ClosedPipes, UnreadPipes };
  void start(Streams streams = Streams::Files);

  // With UnreadPipes, the reading ends of stdout and stderr (non-blocking);
  // -1 otherwise.
  int heldStdout() const { return heldOut_; }
  int heldStderr() const { return heldErr_; }

  // Runs `words` (the program first) in the folder instead of the service
  // under test; a command that ends by exec'ing the service keeps its pid.
  void setCommand(std::vector<std::string> words) { command_ = std::move(words); }

  // Waits until the service accepts connections; false when it ended first.
  bool waitUntilListening();

  // The exit status, once the process has ended by itself.
  std::optional<int> waitForExit(std::chrono::seconds limit = std::chrono::seconds(20));

  pid_t pid() const { return pid_; }

  // Whether the process is still running (it has not ended by itself).
  bool running();

  // How many descriptors the process has open, and how many threads it runs.
  std::size_t openDescriptors() const;
  std::size_t threadCount() const;

  // Both counts once neither has changed for 200 ms (or after 5 s): what
  // the process holds at rest, once the threads of connections that just
  // closed have ended, which on a busy machine may take a while.
  struct Held {
    std::size_t threads = 0;
    std::size_t descriptors = 0;
  };
  Held settled() const;
  // The number the process's next descriptor would get: a descriptor limit
  // of this number makes its next open or accept fail.
  int lowestFreeDescriptor() const;

  void stop();

  // Polls until `done` holds, or time runs out.
  static bool eventually(const std::function<bool()>& done,
                         std::chrono::milliseconds limit = std::chrono::seconds(10));

 private:
  bool exited();

  fs::path dir_;
  std::vector<std::string> command_;
  pid_t pid_ = -1;
  std::optional<int> exitStatus_;
  int heldOut_ = -1;
  int heldErr_ = -1;
};

// A folder of the system's temporary folder, one per test.
class TempDir : public test_support::TempDir {
 public:
  TempDir() : test_support::TempDir("e2e") {}
};

// Writes settings.json into `dir` naming the two paths (JSON-safe text only).
void writeSettings(const fs::path& dir, const std::string& saveFolder,
                   const std::string& spoilerLocation);

// The service started on a terminal in `folder`: standard input, output and
// error on it, or standard error into the file `errPath` when one is given.
// The terminal's other end goes into `master`. `columns`: the width of the
// terminal's window (0: a terminal that gives none).
pid_t startOnTerminal(const fs::path& folder, int& master, const std::string& errPath = "",
                      unsigned short columns = 0);

// Appends what the terminal shows to `out` until `done` or the time is up
// (or the terminal has closed).
void readTerminal(int master, std::string& out, const std::function<bool()>& done,
                  std::chrono::milliseconds limit);

// Lays the demo play-through out in `dir`: saves/Slot_0.tunic, Spoiler.log
// and a settings.json naming them.
void writeDemoSetup(const fs::path& dir);

// The service started on the demo play-through (writeDemoSetup) in a
// temporary folder of its own, once the port is free, with its compact
// /nospoiler report read once; stopped at the end, when its structured log
// must hold JSON lines only. A fixture that wants more at its start or end
// overrides SetUp or TearDown and calls this one's first.
class DemoServiceTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  TempDir dir_;
  Service service_{dir_.path()};
  std::string report_;  // the compact /nospoiler body
};

// Sends GET `target` on a connection of its own and expects the connection
// to end without any reply, and the service's stdout to get the entry that
// names this client and `failure`.
void expectFailsWithoutReply(const Service& service, const std::string& target,
                             const std::string& failure);

// The request gets no reply, as one before it with the same failure text
// did: it is counted, not written again; the count goes out once that
// failure ends (see expectFailureCounted). The client's port goes to
// `clientPort` when one is given.
void expectFailsAgainWithoutReply(const std::string& target, int* clientPort = nullptr);

// The line "waymarrow: the same failure N more time(s) since HH:MM:SS
// (FAILURE)" with N `times` shows on stdout.
void expectFailureCounted(const Service& service, const std::string& failure, int times);

// Every line of the structured log is a JSON object (a sanitizer report or a
// stray print would show here).
void expectJsonLinesOnly(const std::string& log);

}  // namespace waymarrow::e2e
