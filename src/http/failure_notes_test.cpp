#include "http/failure_notes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <utility>
#include <string>
#include <thread>
#include <vector>

namespace waymarrow {
namespace {

constexpr std::int64_t second = 1'000'000'000;
// 2027-01-15 08:00:00 UTC.
constexpr std::int64_t start = 1'800'000'000 * second;

// A clock the test moves, a "local" time that is UTC plus one hour, and
// what is written kept here.
class Notes {
 public:
  Notes()
      : notes_({.clock = [this] { return now_; },
                .localTime = [this](std::int64_t seconds) -> std::optional<platform::LocalTime> {
                  if (!local_) return std::nullopt;
                  const std::int64_t ofDay = (seconds + 3600) % 86400;
                  return platform::LocalTime{2027,
                                             1,
                                             15,
                                             static_cast<int>(ofDay / 3600),
                                             static_cast<int>(ofDay / 60 % 60),
                                             static_cast<int>(ofDay % 60)};
                },
                .write = [this](std::string_view text) { written_ += text; }}) {}

  void at(double seconds) { now_ = start + static_cast<std::int64_t>(seconds * second); }
  // What a failure wrote: the due lines, then "ENTRY\n" for a whole entry.
  std::string fail(std::string_view path, std::string_view text, std::string_view origin = "") {
    notes_.failed("GET", path, text, origin, [] { return std::string("ENTRY\n"); });
    return take();
  }
  std::string succeed(std::string_view path) {
    notes_.succeeded("GET", path);
    return take();
  }
  void withoutLocalTime() { local_ = false; }

 private:
  std::string take() { return std::exchange(written_, {}); }

  std::int64_t now_ = start;
  bool local_ = true;
  std::string written_;
  FailureNotes notes_;
};

const std::string logMissing = "open /g/Spoiler.log: No such file or directory";
const std::string folderMissing = "open /g/saves: No such file or directory";

std::string counted(const std::string& times, const std::string& since, const std::string& text) {
  return "waymarrow: the same failure " + times + " since " + since + " (" + text + ")\n";
}

TEST(FailureNotes, EachStepWritesWhatIsDue) {
  enum Kind { Fail, Succeed };
  struct Step {
    double at;
    Kind kind;
    std::string path;
    std::string text;
    std::string written;
  };
  struct Scenario {
    const char* name;
    std::vector<Step> steps;
  };
  const Scenario scenarios[] = {
      {"a repeat within the minute is counted; the count goes out once a minute",
       {{0, Fail, "/spoiler", logMissing, "ENTRY\n"},
        {1, Fail, "/spoiler", logMissing, ""},
        {30, Fail, "/spoiler", logMissing, ""},
        {59.9, Fail, "/spoiler", logMissing, ""},
        {60, Fail, "/spoiler", logMissing, counted("3 more times", "09:00:01", logMissing)},
        {61, Fail, "/spoiler", logMissing, ""},
        {120, Fail, "/spoiler", logMissing, counted("2 more times", "09:01:00", logMissing)}}},
      {"a success on the route ends the failure: its count at once",
       {{0, Fail, "/spoiler", logMissing, "ENTRY\n"},
        {1, Fail, "/spoiler", logMissing, ""},
        {2, Succeed, "/nospoiler", "", ""},  // another route: no news about this one
        {3, Succeed, "/spoiler", "", counted("1 more time", "09:00:01", logMissing)},
        {4, Succeed, "/spoiler", "", ""},
        // Within the minute of its last line, it is counted again.
        {5, Fail, "/spoiler", logMissing, ""},
        {70, Succeed, "/spoiler", "", counted("1 more time", "09:00:05", logMissing)}}},
      {"another failure on the route ends the first: its count comes before the new entry",
       {{0, Fail, "/spoiler", logMissing, "ENTRY\n"},
        {1, Fail, "/spoiler", logMissing, ""},
        {2, Fail, "/spoiler", folderMissing,
         counted("1 more time", "09:00:01", logMissing) + "ENTRY\n"},
        // The same text on another route is the same failure.
        {3, Fail, "/nospoiler", folderMissing, ""},
        {4, Fail, "/nospoiler", folderMissing, ""},
        {64, Succeed, "/elsewhere", "", counted("2 more times", "09:00:03", folderMissing)}}},
      {"a failure quiet for a minute is written whole again",
       {{0, Fail, "/spoiler", logMissing, "ENTRY\n"},
        {60, Fail, "/spoiler", logMissing, "ENTRY\n"},
        {60.5, Fail, "/spoiler", logMissing, ""},
        // Quiet since: its count, then it is written whole.
        {200, Fail, "/spoiler", logMissing,
         counted("1 more time", "09:01:00", logMissing) + "ENTRY\n"},
        {201, Fail, "/spoiler", logMissing, ""},
        {202, Succeed, "/spoiler", "", counted("1 more time", "09:03:21", logMissing)}}},
      {"a clock set back closes the minute rather than waiting for it",
       {{100, Fail, "/spoiler", logMissing, "ENTRY\n"},
        {101, Fail, "/spoiler", logMissing, ""},
        {10, Fail, "/spoiler", logMissing,
         counted("1 more time", "09:01:41", logMissing) + "ENTRY\n"},
        {11, Fail, "/spoiler", logMissing, ""}}},
  };
  for (const Scenario& scenario : scenarios) {
    SCOPED_TRACE(scenario.name);
    Notes notes;
    for (const Step& step : scenario.steps) {
      SCOPED_TRACE(step.at);
      notes.at(step.at);
      EXPECT_EQ(step.kind == Fail ? notes.fail(step.path, step.text) : notes.succeed(step.path),
                step.written);
    }
  }
}

// Both settings empty: the same message, from two readers.
TEST(FailureNotes, TheSameTextAboutAnotherInputIsAnotherFailure) {
  Notes notes;
  const std::string empty = "open : No such file or directory";
  EXPECT_EQ(notes.fail("/spoiler", empty, "spoilerLocation"), "ENTRY\n");
  EXPECT_EQ(notes.fail("/nospoiler", empty, "saveFolder"), "ENTRY\n");
  EXPECT_EQ(notes.fail("/nospoiler", empty, "saveFolder"), "");
  EXPECT_EQ(notes.fail("/spoiler", empty, "spoilerLocation"), "");
}

TEST(FailureNotes, WithoutTheLocalTimeTheCountShowsUtc) {
  Notes notes;
  notes.withoutLocalTime();
  EXPECT_EQ(notes.fail("/spoiler", logMissing), "ENTRY\n");
  notes.at(2);
  EXPECT_EQ(notes.fail("/spoiler", logMissing), "");
  notes.at(3);
  EXPECT_EQ(notes.succeed("/spoiler"), counted("1 more time", "08:00:02Z", logMissing));
}

// Polling once a second for ten minutes, in three patterns: what is written
// stays a few lines a minute.
TEST(FailureNotes, FailuresThatComeAndGoStayAFewLinesAMinute) {
  struct Pattern {
    const char* name;
    std::size_t maxLines;
    std::function<std::string(Notes&, int)> poll;
  };
  const Pattern patterns[] = {
      {"the same failure", 1 + 10 + 1,
       [](Notes& n, int) { return n.fail("/spoiler", logMissing); }},
      // A file that comes and goes: each stop may count at once, but only
      // once a minute.
      {"failure and success by turns", 1 + 2 * 10 + 2,
       [](Notes& n, int i) {
         return i % 2 == 0 ? n.fail("/spoiler", logMissing) : n.succeed("/spoiler");
       }},
      {"two failures by turns on one route", 2 + 2 * 2 * 10 + 2,
       [](Notes& n, int i) { return n.fail("/spoiler", i % 2 == 0 ? logMissing : folderMissing); }},
  };
  for (const Pattern& pattern : patterns) {
    SCOPED_TRACE(pattern.name);
    Notes notes;
    std::string written;
    for (int i = 0; i < 600; ++i) {
      notes.at(i);
      written += pattern.poll(notes, i);
    }
    // The end of the failure, and a request after the minute that brings
    // whatever count was held back.
    notes.at(600);
    written += notes.succeed("/spoiler");
    notes.at(700);
    written += notes.succeed("/spoiler");
    const std::size_t lines =
        static_cast<std::size_t>(std::count(written.begin(), written.end(), '\n'));
    EXPECT_LE(lines, pattern.maxLines) << written;
    EXPECT_GE(lines, 2u) << written;
    // Every request is accounted for: entries plus the counts they add up to.
    std::uint64_t accounted = 0;
    for (std::size_t at = 0; at < written.size();) {
      const std::size_t end = written.find('\n', at);
      const std::string line = written.substr(at, end - at);
      at = end + 1;
      if (line == "ENTRY") {
        ++accounted;
        continue;
      }
      ASSERT_TRUE(line.starts_with("waymarrow: the same failure ")) << line;
      accounted += std::stoull(line.substr(std::string("waymarrow: the same failure ").size()));
    }
    const std::uint64_t failures =
        std::string_view(pattern.name) == "failure and success by turns" ? 300 : 600;
    EXPECT_EQ(accounted, failures);
  }
}

TEST(FailureNotes, AtMostAHundredEntriesAMinuteTheRestCountedTogether) {
  Notes notes;
  std::string written;
  for (int i = 0; i < 250; ++i) {
    notes.at(i * 0.1);
    written += notes.fail("/spoiler", "failure " + std::to_string(i));
  }
  EXPECT_EQ(written, [] {
    std::string hundred;
    for (int i = 0; i < 100; ++i) hundred += "ENTRY\n";
    return hundred;
  }());
  // Repeats of a written one are still counted as its own.
  notes.at(30);
  EXPECT_EQ(notes.fail("/spoiler", "failure 7"), "");
  // A minute after the last entries the room is back, and the rest's count
  // goes out.
  notes.at(70.5);
  EXPECT_EQ(notes.fail("/spoiler", "failure 300"),
            counted("1 more time", "09:00:30", "failure 7") +
                "waymarrow: 150 more failures since 09:00:10, too many to write one by one\n"
                "ENTRY\n");
}

// Connections fail and succeed at once on threads of their own: every
// failure is written or counted exactly once, and no count comes out before
// the entry whose repeats it counts.
TEST(FailureNotes, ConcurrentFailuresAreEachAccountedForOnceInOrder) {
  std::atomic<std::int64_t> now{start};
  std::string written;  // guarded by the notes' own lock
  FailureNotes notes({.clock = [&] { return now.fetch_add(second / 100); },
                      .localTime = {},
                      .write = [&](std::string_view text) { written += text; }});
  constexpr int threads = 4, each = 2000;
  const std::string texts[] = {logMissing, folderMissing};
  std::vector<std::thread> running;
  for (int t = 0; t < threads; ++t) {
    running.emplace_back([&, t] {
      const std::string& text = texts[t % 2];
      for (int i = 0; i < each; ++i) {
        notes.failed("GET", "/spoiler", text, "", [&] {
          // A trace takes a while to name.
          std::this_thread::yield();
          return "ENTRY " + text + "\n";
        });
        notes.succeeded("GET", "/nospoiler");
      }
    });
  }
  for (std::thread& thread : running) thread.join();
  now += 2 * 60 * second;
  notes.succeeded("GET", "/nospoiler");

  std::uint64_t accounted = 0;
  std::set<std::string> entered;
  for (std::size_t at = 0; at < written.size();) {
    const std::size_t end = written.find('\n', at);
    const std::string line = written.substr(at, end - at);
    at = end + 1;
    if (line.starts_with("ENTRY ")) {
      entered.insert(line.substr(6));
      ++accounted;
      continue;
    }
    const std::size_t open = line.find(" (");
    ASSERT_NE(open, std::string::npos) << line;
    EXPECT_TRUE(entered.contains(line.substr(open + 2, line.size() - open - 3)))
        << "counted before its entry: " << line;
    accounted += std::stoull(line.substr(std::string("waymarrow: the same failure ").size()));
  }
  EXPECT_EQ(accounted, static_cast<std::uint64_t>(threads * each)) << written;
}

}  // namespace
}  // namespace waymarrow
