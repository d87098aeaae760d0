#pragma once
// Helpers for the reader and report tests: modification times the test sets, line
// texts and portal lines, reports compared by their JSON text, the doors a
// report files, and log entries' members.

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "game/door_lookup.h"
#include "report/json.h"
#include "report/save.h"
#include "support/file_setup.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace waymarrow::test_support {

// Sets the entry's own modification time (a link's, not its target's).
inline void setModificationTime(const std::string& path, std::int64_t seconds,
                                long nanoseconds = 0) {
  ASSERT_EQ(setEntryTime(path, seconds, nanoseconds), "") << path;
}

// The lines joined, each ended by a line feed.
inline std::string linesText(std::initializer_list<std::string_view> lines) {
  std::string text;
  for (std::string_view line : lines) text.append(line).push_back('\n');
  return text;
}

inline std::string linesText(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text.append(line).push_back('\n');
  return text;
}

inline std::string reportJson(const Save& report) {
  std::string out;
  appendReportJson(out, report);
  return out;
}

// Compares two texts and, when they differ, shows where, instead of two
// walls of text.
inline ::testing::AssertionResult sameText(const std::string& expected, const std::string& actual) {
  if (expected == actual) return ::testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) ++at;
  const std::size_t from = at > 120 ? at - 120 : 0;
  return ::testing::AssertionFailure() << "texts differ at byte " << at << " (sizes " << expected.size() << " and "
                                       << actual.size() << ")\n  expected: ..." << expected.substr(from, 240)
                                       << "\n  actual:   ..." << actual.substr(from, 240);
}

// Compares two reports by their JSON text.
inline ::testing::AssertionResult sameReport(const Save& expected, const Save& actual) {
  return sameText(reportJson(expected), reportJson(actual));
}

// A save's line for going through `door`.
inline std::string portalLine(std::string_view door) {
  return "randomizer entered portal " + std::string(door) + "|1";
}

// The doors the report files with a destination, door to destination. Each
// must sit in its own scene of the door tables.
inline std::map<std::string, std::string> filedDoors(const Save& report) {
  std::map<std::string, std::string> filed;
  for (const auto& [sceneName, scene] : report.Scenes) {
    for (const auto& [door, destination] : scene.Entrances) {
      if (destination.empty()) continue;
      const DoorInfo* info = findDoor(door);
      EXPECT_TRUE(info != nullptr && *info->scene == sceneName) << door << " filed in " << sceneName;
      filed.emplace(door, destination);
    }
  }
  return filed;
}

// Doors a reader files, with their destinations, in the order it files
// them; a door filed twice is counted twice, and the later destination stands.
using Recorded = std::vector<std::pair<std::string, std::string>>;

inline std::map<std::string, std::string> lastDestinations(const Recorded& recorded) {
  std::map<std::string, std::string> filed;
  for (const auto& [door, destination] : recorded) filed.insert_or_assign(door, destination);
  return filed;
}

// A log entry's string member, "" when it has none.
inline std::string member(const boost::json::object& entry, std::string_view key) {
  const auto* found = entry.if_contains(key);
  if (found == nullptr || !found->is_string()) return {};
  return std::string(found->as_string());
}

}  // namespace waymarrow::test_support
