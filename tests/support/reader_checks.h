#pragma once
// Helpers for the reader tests: modification times the test sets, line
// texts, reports compared by their JSON text, and log entries' members.

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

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

// A log entry's string member, "" when it has none.
inline std::string member(const boost::json::object& entry, std::string_view key) {
  const auto* found = entry.if_contains(key);
  if (found == nullptr || !found->is_string()) return {};
  return std::string(found->as_string());
}

}  // namespace waymarrow::test_support
