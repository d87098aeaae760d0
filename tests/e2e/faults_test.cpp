// End-to-end tests of the files changing under the service while clients
// poll it (the game rewriting its save, saves and the spoiler log coming and
// going, the save folder removed), of odd save folders, and of clients that
// hold connections open without asking anything.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "service_process.h"
#include "system_texts.h"

namespace {

using namespace waymarrow::e2e;
using namespace std::chrono_literals;
namespace json = boost::json;

const fs::path demo = fs::path(WAYMARROW_SOURCE_DIR) / "examples" / "demo";
const std::string demoSeed = "1739204481";

// What a set of pollers saw.
struct PollTally {
  int replies = 0;             // whole 200 replies holding a sound report
  int closed = 0;              // connections that ended before any byte of a reply
  int closedNoSpoiler = 0;     // of them, on GET /nospoiler
  int mutations = 0;           // rounds the file changer went through
  std::vector<std::string> problems;  // everything else, described
};

// Describes what is wrong with a report ("" when nothing is), beyond its
// being JSON with 66 scenes.
using ReportCheck = std::function<std::string(const json::object& report, bool spoiler)>;

// Polls both endpoints from `threads` threads for `duration` while `mutate`
// runs on a thread of its own (called again and again until the end). Each
// poller keeps its connection open between requests, as a front end does,
// and opens a new one after the service closed it. Once `duration` is over
// the polling goes on until `enough` holds for what was seen so far (for at
// most a minute): on a slow or busy machine half a second may not show what
// a test is about.
PollTally pollWhile(int threads, std::chrono::milliseconds duration,
                    const std::function<void()>& mutate, const ReportCheck& check,
                    const std::function<bool(const PollTally&)>& enough = {}) {
  std::atomic<bool> stop{false};
  std::atomic<int> replies{0}, closed{0}, closedNoSpoiler{0}, mutations{0};
  std::mutex lock;
  std::vector<std::string> problems;
  auto note = [&](std::string problem) {
    std::lock_guard<std::mutex> guard(lock);
    if (problems.size() < 20) problems.push_back(std::move(problem));
  };
  auto seenSoFar = [&] {
    std::lock_guard<std::mutex> guard(lock);
    return PollTally{.replies = replies.load(), .closed = closed.load(),
                     .closedNoSpoiler = closedNoSpoiler.load(), .mutations = mutations.load(),
                     .problems = problems};
  };

  std::thread changer([&] {
    while (!stop.load()) {
      mutate();
      mutations.fetch_add(1);
    }
  });
  std::vector<std::thread> pollers;
  for (int t = 0; t < threads; ++t) {
    pollers.emplace_back([&, t] {
      auto client = std::make_unique<Client>();
      for (int n = t; !stop.load(); ++n) {
        if (!client->connected()) {
          note("could not connect");
          break;
        }
        client->setReceiveTimeout(5s);
        const bool spoiler = n % 2 == 0;
        const std::string target =
            std::string(spoiler ? "/spoiler" : "/nospoiler") + (n % 5 == 0 ? "?pretty" : "");
        if (!client->trySend(request("GET", target))) {
          note("send failed on a connection the service kept");
          break;
        }
        Response r;
        const ReadOutcome outcome = client->readReply(r);
        if (outcome == ReadOutcome::Closed) {
          ++closed;
          if (!spoiler) ++closedNoSpoiler;
          client = std::make_unique<Client>();
          continue;
        }
        if (outcome != ReadOutcome::Reply) {
          note(target + ": " + testing::PrintToString(outcome));
          break;  // a time-out is a hang: this poller stops
        }
        if (r.statusLine != "HTTP/1.1 200 OK" || !r.body.ends_with("\n")) {
          note(target + ": " + r.statusLine);
          continue;
        }
        boost::system::error_code ec;
        const json::value v = json::parse(r.body, ec);
        if (ec || !v.is_object() || !v.as_object().contains("Scenes") ||
            !v.as_object().at("Scenes").is_object() ||
            v.as_object().at("Scenes").as_object().size() != 66) {
          note(target + ": not a report: " + r.body.substr(0, 80));
          continue;
        }
        std::string wrong;
        try {
          wrong = check(v.as_object(), spoiler);
        } catch (const std::exception& e) {
          wrong = std::string("a member is missing or of another type: ") + e.what();
        }
        if (!wrong.empty()) {
          note(target + ": " + wrong);
          continue;
        }
        ++replies;
      }
    });
  }
  std::this_thread::sleep_for(duration);
  if (enough) (void)Service::eventually([&] { return enough(seenSoFar()); }, 60s);
  stop = true;
  for (std::thread& p : pollers) p.join();
  changer.join();
  return seenSoFar();
}

// The failure texts of the "panic serving" entries on stdout, without the
// client address in front.
std::vector<std::string> panicFailures(const std::string& out) {
  const std::string head = "waymarrow: http: panic serving ";
  std::vector<std::string> failures;
  for (const std::string& line : lines(out)) {
    if (!line.starts_with(head)) continue;
    const std::size_t end = line.find(": ", head.size());
    failures.push_back(end == std::string::npos ? line : line.substr(end + 2));
  }
  return failures;
}

// The failures and their numbers in the lines "waymarrow: the same failure
// N more times since HH:MM:SS (FAILURE)".
std::vector<std::pair<std::string, std::size_t>> countedFailures(const std::string& out) {
  const std::string head = "waymarrow: the same failure ";
  std::vector<std::pair<std::string, std::size_t>> counted;
  for (const std::string& line : lines(out)) {
    const std::size_t open = line.find(" (");
    if (!line.starts_with(head) || open == std::string::npos || !line.ends_with(")")) continue;
    counted.emplace_back(line.substr(open + 2, line.size() - open - 3), std::stoul(line.substr(head.size())));
  }
  return counted;
}

std::string text(const json::value& v) {
  return v.is_string() ? std::string(v.as_string()) : json::serialize(v);
}

// The service on the demo play-through, in a temporary folder:
// saves/Slot_0.tunic and Spoiler.log.
class FaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    // Room for a thousand connections on both ends (the service inherits it).
    ASSERT_GE(raiseOpenFileLimit(4096), 2100u);
    fs::create_directory(saves());
    fs::copy_file(demo / "saves" / "Slot_0_demo.tunic", savePath());
    fs::copy_file(demo / "Spoiler.log", spoilerLog());
    saveText_ = readFile(savePath());
    spoilerText_ = readFile(spoilerLog());
    writeSettings(dir_.path(), "saves", "Spoiler.log");
    waitUntilPortFree();
    service_.start();
    ASSERT_TRUE(service_.waitUntilListening()) << service_.err();
    const std::optional<Response> s = exchange(request("GET", "/spoiler"));
    const std::optional<Response> n = exchange(request("GET", "/nospoiler"));
    ASSERT_TRUE(s && n);
    ASSERT_EQ(s->statusLine, "HTTP/1.1 200 OK");
    ASSERT_EQ(n->statusLine, "HTTP/1.1 200 OK");
    spoilerBody_ = s->body;
    noSpoilerBody_ = n->body;
    spoilerReport_ = json::parse(spoilerBody_).as_object();
  }
  void TearDown() override {
    service_.stop();
    expectJsonLinesOnly(service_.err());
  }

  fs::path saves() const { return dir_.path() / "saves"; }
  fs::path savePath() const { return saves() / "Slot_0.tunic"; }
  fs::path spoilerLog() const { return dir_.path() / "Spoiler.log"; }

  // The process is still running, and a new connection gets each report as
  // it was before the test changed anything.
  void expectServingAsBefore() {
    ASSERT_TRUE(service_.running());
    const std::optional<Response> s = exchange(request("GET", "/spoiler"));
    const std::optional<Response> n = exchange(request("GET", "/nospoiler"));
    ASSERT_TRUE(s && n);
    EXPECT_EQ(s->body, spoilerBody_);
    EXPECT_EQ(n->body, noSpoilerBody_);
  }

  // Every closed connection left its entry on stdout or was counted (a
  // count that is held back until the minute is over is not out yet), and
  // each entry and count names a failure of the expected kind. The entries
  // go out through the output queue's writer thread, so they may come a
  // moment after the connection closed.
  void expectFailuresNoted(const PollTally& tally, const std::set<std::string>& expected) {
    if (tally.closed > 0) {
      EXPECT_TRUE(Service::eventually([&] { return !panicFailures(service_.out()).empty(); }));
    }
    const std::vector<std::string> failures = panicFailures(service_.out());
    std::size_t counted = 0;
    for (const auto& [failure, times] : countedFailures(service_.out())) {
      EXPECT_TRUE(expected.contains(failure)) << failure;
      counted += times;
    }
    EXPECT_LE(failures.size() + counted, static_cast<std::size_t>(tally.closed));
    for (const std::string& f : failures) EXPECT_TRUE(expected.contains(f)) << f;
    std::cout << "[ figures  ] " << tally.closed << " failed requests: " << failures.size()
              << " entries, " << counted << " counted in lines\n";
  }

  static void report(const char* what, const PollTally& t) {
    std::cout << "[ figures  ] " << what << ": " << t.replies << " reports, " << t.closed
              << " closed without a reply (" << t.closedNoSpoiler << " of them /nospoiler), "
              << t.mutations << " changes, " << t.problems.size() << " problems\n";
  }

  // The spoiler phase's share of a /spoiler report, which no change to the
  // save touches.
  std::string spoilerPartWrong(const json::object& r) const {
    if (r.at("Debug").at("SpoilerSeed") != spoilerReport_.at("Debug").at("SpoilerSeed"))
      return "spoiler seed " + text(r.at("Debug").at("SpoilerSeed"));
    if (r.at("Totals").at("Checks") != spoilerReport_.at("Totals").at("Checks"))
      return "check totals " + text(r.at("Totals").at("Checks"));
    return {};
  }

  TempDir dir_;
  Service service_{dir_.path()};
  std::string saveText_, spoilerText_;
  std::string spoilerBody_, noSpoilerBody_;
  json::object spoilerReport_;
};

// The game rewrites its save as it goes: truncated, then written back in
// small pieces. A reader sees the save in whatever state it is in, which is
// always a report: never a failure, a hang or a crash.
TEST_F(FaultTest, ConcurrentPollersWhileTheGameRewritesTheSave) {
  const std::string path = savePath().string();
  const std::string& save = saveText_;
  const auto rewrite = [&] {
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) return;
    for (std::size_t at = 0; at < save.size(); at += 64) {
      const std::size_t n = std::min<std::size_t>(64, save.size() - at);
      if (::write(fd, save.data() + at, n) != static_cast<ssize_t>(n)) break;
    }
    ::close(fd);
  };
  const auto check = [&](const json::object& r, bool spoiler) {
    // A save read part-way holds the lines before the cut: the seed is the
    // demo's or a beginning of it.
    const std::string seed = text(r.at("Debug").at("Seed"));
    if (!demoSeed.starts_with(seed)) return "seed " + seed;
    if (spoiler) {
      if (r.at("Debug").at("Name") != "Slot_0.tunic") return "name " + text(r.at("Debug").at("Name"));
      return spoilerPartWrong(r);
    }
    return std::string();
  };
  const PollTally tally = pollWhile(16, loadDuration(3s), rewrite, check,
                                    [](const PollTally& t) { return t.mutations > 10 && t.replies > 0; });
  report("save rewritten", tally);
  EXPECT_TRUE(tally.problems.empty()) << testing::PrintToString(tally.problems);
  EXPECT_GT(tally.replies, 0);
  EXPECT_GT(tally.mutations, 10);
  // The save is always there to open, so no request fails.
  EXPECT_EQ(tally.closed, 0);
  EXPECT_EQ(service_.out().find("panic"), std::string::npos) << service_.out().substr(0, 2000);
  expectServingAsBefore();
}

// Saves come and go faster than a request reads the folder: a save may be
// gone between the listing and the reading of its metadata, or before it is
// opened. Only that request fails, and it fails by closing its connection.
TEST_F(FaultTest, ConcurrentPollersWhileSavesComeAndGo) {
  std::vector<std::string> churn;
  std::set<std::string> names = {"Slot_0.tunic"}, failures;
  for (int i = 0; i < 100; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "churn_%03d.tunic", i);
    churn.push_back((saves() / name).string());
    names.insert(name);
    for (const char* op : {"lstat", "open"})
      failures.insert(std::string(op) + " saves/" + name + ": " + missingFileText());
  }
  const auto comeAndGo = [&] {
    for (const std::string& p : churn) writeFile(p, saveText_);
    for (const std::string& p : churn) ::unlink(p.c_str());
  };
  const auto check = [&](const json::object& r, bool spoiler) {
    const std::string seed = text(r.at("Debug").at("Seed"));
    if (!demoSeed.starts_with(seed)) return "seed " + seed;
    if (spoiler) {
      const std::string name = text(r.at("Debug").at("Name"));
      if (!names.contains(name)) return "name " + name;
      return spoilerPartWrong(r);
    }
    return std::string();
  };
  const PollTally tally = pollWhile(16, loadDuration(3s), comeAndGo, check,
                                    [](const PollTally& t) { return t.replies > 0; });
  report("saves come and go", tally);
  EXPECT_TRUE(tally.problems.empty()) << testing::PrintToString(tally.problems);
  EXPECT_GT(tally.replies, 0);
  expectFailuresNoted(tally, failures);
  // How often a save was listed, then gone before its metadata was read, is
  // up to the scheduler (on two busy cores it may not happen at all), so it
  // is a figure, not a check.
  const std::vector<std::string> noted = panicFailures(service_.out());
  const auto lstat = std::count_if(noted.begin(), noted.end(),
                                   [](const std::string& f) { return f.starts_with("lstat "); });
  RecordProperty("gone_between_listing_and_metadata", static_cast<int>(lstat));
  std::cout << "[ figures  ] of them lstat (gone between listing and metadata): " << lstat << "\n";
  expectServingAsBefore();
}

// The spoiler log replaced whole (written aside, renamed over): a request
// reads the old one or the new one, never a failure.
TEST_F(FaultTest, ConcurrentPollersWhileTheSpoilerLogIsReplaced) {
  const std::string next = (dir_.path() / "Spoiler.log.next").string();
  const std::string log = spoilerLog().string();
  std::string other = spoilerText_;
  other.replace(other.find(demoSeed), demoSeed.size(), "42");
  int round = 0;
  const auto replace = [&] {
    writeFile(next, ++round % 2 == 0 ? spoilerText_ : other);
    ::rename(next.c_str(), log.c_str());
  };
  const PollTally tally = pollWhile(16, loadDuration(2s), replace, [&](const json::object& r, bool spoiler) {
    if (!spoiler) return std::string();
    const std::string seed = text(r.at("Debug").at("SpoilerSeed"));
    if (seed != demoSeed && seed != "42") return "spoiler seed " + seed;
    if (r.at("Totals").at("Checks") != spoilerReport_.at("Totals").at("Checks"))
      return "check totals " + text(r.at("Totals").at("Checks"));
    return std::string();
  });
  report("spoiler log renamed over", tally);
  EXPECT_TRUE(tally.problems.empty()) << testing::PrintToString(tally.problems);
  EXPECT_GT(tally.replies, 0);
  EXPECT_EQ(tally.closed, 0);
  EXPECT_EQ(service_.out().find("panic"), std::string::npos) << service_.out().substr(0, 2000);
  writeFile(log, spoilerText_);
  expectServingAsBefore();
}

// The spoiler log removed and put back: while it is missing each /spoiler
// request fails on its own; /nospoiler never needs it.
TEST_F(FaultTest, ConcurrentPollersWhileTheSpoilerLogComesAndGoes) {
  const std::string next = (dir_.path() / "Spoiler.log.next").string();
  const std::string log = spoilerLog().string();
  const auto comeAndGo = [&] {
    ::unlink(log.c_str());
    std::this_thread::sleep_for(2ms);
    writeFile(next, spoilerText_);
    ::rename(next.c_str(), log.c_str());
    std::this_thread::sleep_for(2ms);
  };
  const PollTally tally = pollWhile(
      16, loadDuration(2s), comeAndGo,
      [&](const json::object& r, bool spoiler) { return spoiler ? spoilerPartWrong(r) : std::string(); },
      [](const PollTally& t) { return t.closed > 0 && t.replies > 0; });
  report("spoiler log removed and put back", tally);
  EXPECT_TRUE(tally.problems.empty()) << testing::PrintToString(tally.problems);
  EXPECT_GT(tally.replies, 0);
  EXPECT_GT(tally.closed, 0);
  EXPECT_EQ(tally.closedNoSpoiler, 0);
  expectFailuresNoted(tally, {"open Spoiler.log: " + missingFileText()});
  expectServingAsBefore();
}

// The whole save folder removed and made anew, the save written back into it.
TEST_F(FaultTest, ConcurrentPollersWhileTheSaveFolderComesAndGoes) {
  const auto comeAndGo = [&] {
    std::error_code ec;
    fs::remove_all(saves(), ec);
    std::this_thread::sleep_for(2ms);
    fs::create_directory(saves(), ec);
    writeFile(savePath(), saveText_);
    std::this_thread::sleep_for(2ms);
  };
  const auto check = [&](const json::object& r, bool spoiler) {
    const std::string seed = text(r.at("Debug").at("Seed"));
    if (!demoSeed.starts_with(seed)) return "seed " + seed;
    if (spoiler) {
      // An empty folder is no failure: no save, no name.
      const std::string name = text(r.at("Debug").at("Name"));
      if (name != "Slot_0.tunic" && name != "") return "name " + name;
      return spoilerPartWrong(r);
    }
    return std::string();
  };
  const PollTally tally = pollWhile(16, loadDuration(2s), comeAndGo, check,
                                    [](const PollTally& t) { return t.closed > 0 && t.replies > 0; });
  report("save folder removed and made anew", tally);
  EXPECT_TRUE(tally.problems.empty()) << testing::PrintToString(tally.problems);
  EXPECT_GT(tally.replies, 0);
  EXPECT_GT(tally.closed, 0);
  std::set<std::string> expected = {"open saves: " + missingFolderText(),
                                    "lstat saves/Slot_0.tunic: " + missingFileText(),
                                    "open saves/Slot_0.tunic: " + missingFileText(),
                                    "lstat saves/Slot_0.tunic: " + missingParentText(),
                                    "open saves/Slot_0.tunic: " + missingParentText()};
  // Now and then Wine answers a search in a folder that is being removed
  // as if its name were malformed.
  if (targetIsWindows) expected.insert("open saves: Invalid name");
  expectFailuresNoted(tally, expected);
  expectServingAsBefore();
}

// One file missing at a time, step by step: the request that needs it ends
// without a byte, stdout names the file and the client, the other endpoint
// is unaffected, and once the file is back the reports are as before.
TEST_F(FaultTest, MissingFilesFailOnlyTheirRequestsUntilTheyAreBack) {
  auto expectFails = [&](const std::string& target, const std::string& failure) {
    expectFailsWithoutReply(service_, target, failure);
  };
  auto expectReport = [&](const std::string& target, const std::string& body) {
    const std::optional<Response> r = exchange(request("GET", target));
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(r->body, body);
  };

  // A failure that repeats is counted, and the count shows once another
  // failure or a success on its route ends it.
  auto expectFailsAgain = [&](const std::string& target) { expectFailsAgainWithoutReply(target); };

  fs::remove(spoilerLog());
  expectFails("/spoiler", "open Spoiler.log: " + missingFileText());
  expectFailsAgain("/spoiler?pretty");
  expectReport("/nospoiler", noSpoilerBody_);
  // The folder that holds the log named instead of the log: no report from
  // no lines, but the failure, on every system.
  fs::create_directory(spoilerLog());
  expectFails("/spoiler", "open Spoiler.log: not a regular file");
  expectFailureCounted(service_, "open Spoiler.log: " + missingFileText(), 1);
  fs::remove(spoilerLog());
  // A FIFO that nobody writes: refused at once rather than waited on.
  if (!targetIsWindows) {
    ASSERT_EQ(::mkfifo(spoilerLog().c_str(), 0600), 0);
    expectFailsAgain("/spoiler");
    fs::remove(spoilerLog());
  }
  writeFile(spoilerLog(), spoilerText_);
  expectServingAsBefore();
  if (!targetIsWindows) expectFailureCounted(service_, "open Spoiler.log: not a regular file", 1);

  fs::remove_all(saves());
  expectFails("/nospoiler", "open saves: " + missingFolderText());
  expectFailsAgain("/spoiler");
  // A file where the folder should be.
  writeFile(saves(), saveText_);
  expectFails("/nospoiler", "open saves: " + notAFolderText());
  expectFailureCounted(service_, "open saves: " + missingFolderText(), 1);
  fs::remove(saves());
  // An empty folder is no failure: no save, so no save lines.
  fs::create_directory(saves());
  {
    const std::optional<Response> r = exchange(request("GET", "/spoiler"));
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->statusLine, "HTTP/1.1 200 OK");
    const json::object report = json::parse(r->body).as_object();
    EXPECT_EQ(report.at("Debug").at("Name"), "");
    EXPECT_EQ(report.at("Debug").at("Seed"), "");
    EXPECT_EQ(spoilerPartWrong(report), "");
  }
  writeFile(savePath(), saveText_);
  expectServingAsBefore();
  EXPECT_EQ(panicFailures(service_.out()).size(), 4u) << service_.out();
}

// Ten thousand entries that are no saves, all newer than the one save:
// still that save is read, on every request.
TEST_F(FaultTest, TenThousandOtherFilesAndOneSave) {
  const char* const patterns[] = {"note_%05d.txt", "Slot_%05d.tunic.bak", "Slot_%05d.TUNIC",
                                  "Slot_%05d.tunicx", "%05d"};
  for (int i = 0; i < 10000; ++i) {
    char name[48];
    std::snprintf(name, sizeof name, patterns[i % std::size(patterns)], i);
    writeFile(saves() / name, saveText_.substr(0, 40));
  }
  ASSERT_EQ(std::distance(fs::directory_iterator(saves()), fs::directory_iterator()), 10001);
  for (int i = 0; i < 3; ++i) expectServingAsBefore();
  EXPECT_EQ(service_.out().find("panic"), std::string::npos) << service_.out().substr(0, 2000);
}

// A directory whose name ends in ".tunic" competes like a file; as the
// newest entry it is the save, which is no regular file: both requests fail
// without a reply, the first named, the second counted, until it goes.
TEST_F(FaultTest, DirectoryNamedLikeASaveIsTheNewestEntry) {
  fs::last_write_time(savePath(), fs::file_time_type::clock::now() - 1h);
  fs::create_directory(saves() / "z.tunic");
  expectFailsWithoutReply(service_, "/spoiler", "open saves/z.tunic: not a regular file");
  expectFailsAgainWithoutReply("/nospoiler");
  fs::remove(saves() / "z.tunic");
  expectServingAsBefore();
  expectFailureCounted(service_, "open saves/z.tunic: not a regular file", 1);
}

// A thousand connections open and silent: each has a thread of its own, so
// another client is answered as ever, and each of them still works after.
TEST_F(FaultTest, ThousandIdleConnectionsDelayNobody) {
  constexpr std::size_t count = 1000;
  // The connections of the set-up may still be closing.
  const Service::Held held = service_.settled();
  const std::size_t before = held.descriptors;
  const std::size_t threadsBefore = held.threads;
  std::vector<std::unique_ptr<Client>> idle;
  for (std::size_t i = 0; i < count; ++i) {
    idle.push_back(std::make_unique<Client>());
    ASSERT_TRUE(idle.back()->connected()) << i;
  }
  // Held means accepted and with a thread of its own: where starting a
  // thread is slow (Wine on a busy machine takes milliseconds), the
  // descriptors are there long before the last thread, and the accept loop
  // is still starting them when the first report is asked for.
  ASSERT_TRUE(Service::eventually([&] { return service_.openDescriptors() >= before + count; }))
      << service_.openDescriptors();
  ASSERT_TRUE(Service::eventually([&] { return service_.threadCount() >= threadsBefore + count; }, 60s))
      << service_.threadCount() << " threads, " << threadsBefore << " before";

  std::chrono::steady_clock::duration slowest{};
  for (int i = 0; i < 20; ++i) {
    const auto start = std::chrono::steady_clock::now();
    Client c;
    ASSERT_TRUE(c.connected());
    c.setReceiveTimeout(5s);
    c.send(request("GET", i % 2 == 0 ? "/spoiler" : "/nospoiler"));
    Response r;
    ASSERT_EQ(c.readReply(r), ReadOutcome::Reply);
    slowest = std::max(slowest, std::chrono::steady_clock::now() - start);
    EXPECT_EQ(r.body, i % 2 == 0 ? spoilerBody_ : noSpoilerBody_);
  }
  std::cout << "[ figures  ] " << count << " idle connections: slowest of 20 reports took "
            << std::chrono::duration_cast<std::chrono::microseconds>(slowest).count() << " us\n";

  for (auto& c : idle) c->send(request("GET", "/x"));
  for (std::size_t i = 0; i < count; ++i) {
    Response r;
    ASSERT_EQ(idle[i]->readReply(r), ReadOutcome::Reply) << i;
    EXPECT_EQ(r.statusLine, "HTTP/1.1 404 Not Found");
  }
  idle.clear();
  // Their threads end and give their descriptors back.
  EXPECT_TRUE(Service::eventually([&] { return service_.openDescriptors() <= before + 1; }))
      << service_.openDescriptors();
  expectServingAsBefore();
}

// Clients that send part of a request and stall hold up only themselves;
// when they go on, they get their replies.
TEST_F(FaultTest, HalfSentRequestsDelayNobody) {
  const std::string whole = request("GET", "/nospoiler");
  const std::string withBody = request("GET", "/spoiler", "Content-Length: 100\r\n") +
                               std::string(100, 'b');
  const std::pair<std::string, std::string> halves[] = {
      {whole.substr(0, 10), whole.substr(10)},                   // within the request line
      {whole.substr(0, whole.size() - 2), whole.substr(whole.size() - 2)},  // before the blank line
      {withBody.substr(0, withBody.size() - 90), withBody.substr(withBody.size() - 90)},  // in the body
  };
  std::vector<std::unique_ptr<Client>> stalled;
  for (const auto& half : halves) {
    stalled.push_back(std::make_unique<Client>());
    ASSERT_TRUE(stalled.back()->connected());
    stalled.back()->send(half.first);
  }
  for (int i = 0; i < 10; ++i) {
    Client c;
    ASSERT_TRUE(c.connected());
    c.setReceiveTimeout(5s);
    c.send(request("GET", i % 2 == 0 ? "/spoiler" : "/nospoiler"));
    Response r;
    ASSERT_EQ(c.readReply(r), ReadOutcome::Reply);
    EXPECT_EQ(r.body, i % 2 == 0 ? spoilerBody_ : noSpoilerBody_);
  }
  // Nothing came back to the stalled ones meanwhile.
  for (auto& c : stalled) {
    c->setReceiveTimeout(100ms);
    EXPECT_EQ(c->receiveSome(1), 0u);
  }
  for (std::size_t i = 0; i < stalled.size(); ++i) {
    SCOPED_TRACE(i);
    stalled[i]->setReceiveTimeout(5s);
    stalled[i]->send(halves[i].second);
    Response r;
    ASSERT_EQ(stalled[i]->readReply(r), ReadOutcome::Reply);
    EXPECT_EQ(r.body, i == 2 ? spoilerBody_ : noSpoilerBody_);
  }
  expectServingAsBefore();
}

}  // namespace
