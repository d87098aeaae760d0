// The service's kept replies under concurrent polling: while the save is
// replaced again and again (written beside it, then renamed over it, as a
// whole file), sixteen clients poll both report routes on keep-alive
// connections, and every reply must be the report of one of the save's
// versions, built from the same files by routes that keep no replies.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "routes/routes.h"
#include "service_process.h"
#include "settings/settings.h"

namespace {

using namespace waymarrow::e2e;
using namespace std::chrono_literals;

const std::string spoilerLog =
    "Seed: 31337\n"
    "\tx Cube Cave - Holy Cross Chest: Fairy\n"
    "\t- Overworld - [West] Chest: Sword\n"
    "\t- Cube Cave Exit -- Stick House Exit\n"
    "\t- Windmill Exit -- Swamp Upper Entrance\n";

// Three versions of one save: more doors entered, another scene, and one
// that differs from the first in a single byte of its seed.
const std::vector<std::string> saveVersions = {
    "seed|31337\nrandomizer|1\nrandomizer entrance rando enabled|1\n"
    "last spawn scene name|Overworld Redux\nrandomizer entered portal Cube Cave Exit|1\n",
    "seed|31337\nrandomizer|1\nrandomizer entrance rando enabled|1\n"
    "last spawn scene name|Windmill\nrandomizer entered portal Cube Cave Exit|1\n"
    "randomizer entered portal Windmill Exit|1\nrandomizer entered portal Nowhere Door|1\n",
    "seed|31338\nrandomizer|1\nrandomizer entrance rando enabled|1\n"
    "last spawn scene name|Overworld Redux\nrandomizer entered portal Cube Cave Exit|1\n",
};

TEST(ServiceKeptReplies, ConcurrentPollsWhileTheSaveIsReplacedGetTheReportOfOneVersion) {
  TempDir dir;
  const fs::path saves = dir.path() / "saves";
  fs::create_directory(saves);
  writeFile(dir.path() / "Spoiler.log", spoilerLog);
  writeSettings(dir.path(), "saves", "Spoiler.log");
  const fs::path savePath = saves / "Slot_0.tunic";
  const fs::path partPath = saves / "Slot_0.part";

  // Each version's replies, built here by routes that keep none.
  const std::vector<std::string> targets = {"/spoiler", "/nospoiler", "/spoiler?pretty"};
  const waymarrow::RouteTable building = waymarrow::makeRoutes(
      waymarrow::Settings{saves.string(), (dir.path() / "Spoiler.log").string()},
      waymarrow::KeepReplies::No);
  std::map<std::string, std::map<std::string, std::size_t>> versionOf;  // target -> body -> version
  for (std::size_t v = 0; v < saveVersions.size(); ++v) {
    writeFile(savePath, saveVersions[v]);
    for (const std::string& target : targets) {
      const waymarrow::Reply reply = waymarrow::route(building, "GET", target);
      ASSERT_EQ(reply.status, 200);
      ASSERT_TRUE(versionOf[target].emplace(std::string(reply.body.text), v).second)
          << "two versions give one " << target << " report";
    }
  }

  waitUntilPortFree();
  Service service(dir.path());
  service.start();
  ASSERT_TRUE(service.waitUntilListening()) << service.err();

  // The save is replaced a fixed number of times; the clients poll until
  // that is over (and at least a few times each). After each replacement
  // the writer waits for more replies than there can have been requests
  // under way when it renamed: at least one request was then read after the
  // rename, so every version is polled, however the threads are scheduled.
  constexpr int replacements = 60;
  constexpr int clients = 16;
  std::atomic<bool> writing{true};
  std::atomic<int> replies{0};
  std::atomic<int> polling{clients};
  std::thread writer([&] {
    for (int k = 1; k <= replacements; ++k) {
      writeFile(partPath, saveVersions[k % saveVersions.size()]);
      fs::rename(partPath, savePath);
      const int before = replies.load();
      (void)Service::eventually(
          [&] { return replies.load() > before + clients || polling.load() == 0; }, 20s);
    }
    writing = false;
  });

  constexpr int minPolls = 20;
  std::mutex mutex;
  std::vector<std::string> failures;
  std::set<std::size_t> seen;
  std::vector<std::thread> pollers;
  for (int c = 0; c < clients; ++c) {
    pollers.emplace_back([&, c] {
      Client client;
      std::set<std::size_t> mine;
      std::string failure;
      for (int i = 0; (i < minPolls || writing.load()) && failure.empty(); ++i) {
        const std::string& target = targets[(c + i) % targets.size()];
        const auto& bodies = versionOf.at(target);
        Response response;
        if (!client.trySend(request("GET", target))) {
          failure = "send failed";
        } else if (const ReadOutcome outcome = client.readReply(response); outcome != ReadOutcome::Reply) {
          failure = target + ": no reply";
        } else if (response.statusLine != "HTTP/1.1 200 OK") {
          failure = target + ": " + response.statusLine;
        } else if (auto found = bodies.find(response.body); found == bodies.end()) {
          failure = target + ": a reply that is no version's report: " + response.body.substr(0, 200);
        } else {
          mine.insert(found->second);
          ++replies;
        }
      }
      --polling;
      const std::lock_guard<std::mutex> lock(mutex);
      if (!failure.empty()) failures.push_back(failure);
      seen.insert(mine.begin(), mine.end());
    });
  }
  writer.join();
  for (auto& poller : pollers) poller.join();

  EXPECT_TRUE(failures.empty()) << failures.size() << " clients failed, the first: " << failures.front();
  // The polls met the save in every version, so replies were both kept and
  // replaced while they ran.
  EXPECT_EQ(seen.size(), saveVersions.size());
  service.stop();
  expectJsonLinesOnly(service.err());
}

}  // namespace
