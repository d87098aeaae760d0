#pragma once
// Helpers for the reader tests: a scratch folder with files whose
// modification times the test sets, and a capture of what the process-wide
// logger writes to standard error.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

namespace waymarrow::testing {

// A fresh folder under /tmp, removed with everything in it at the end.
class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/waymarrow_readers_XXXXXX";
    if (::mkdtemp(pattern) == nullptr) std::abort();
    path_ = pattern;
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }

  // Writes `data` as `name` and returns its full path.
  std::string write(std::string_view name, std::string_view data) const {
    const std::string full = file(name);
    std::ofstream out(full, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    return full;
  }

 private:
  std::string path_;
};

// Sets the entry's own modification time (a link's, not its target's).
inline void setModificationTime(const std::string& path, std::int64_t seconds,
                                long nanoseconds = 0) {
  const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), nanoseconds}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0)
      << path << ": " << std::strerror(errno);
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

// Compares two reports by their JSON text and, when they differ, shows
// where, instead of two walls of text.
inline ::testing::AssertionResult sameReport(const Save& expected, const Save& actual) {
  const std::string want = reportJson(expected);
  const std::string got = reportJson(actual);
  if (want == got) return ::testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < want.size() && at < got.size() && want[at] == got[at]) ++at;
  const std::size_t from = at > 120 ? at - 120 : 0;
  return ::testing::AssertionFailure()
         << "reports differ at byte " << at << "\n  expected: ..." << want.substr(from, 240)
         << "\n  actual:   ..." << got.substr(from, 240);
}

// Redirects standard error into a file while it lives; entries() gives the
// JSON log entries written meanwhile.
class StderrCapture {
 public:
  StderrCapture() {
    std::fflush(stderr);
    file_ = std::tmpfile();
    saved_ = ::dup(STDERR_FILENO);
    ::dup2(::fileno(file_), STDERR_FILENO);
  }
  ~StderrCapture() {
    restore();
    std::fclose(file_);
  }
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  std::vector<boost::json::object> entries() {
    restore();
    std::string text;
    std::rewind(file_);
    char buffer[4096];
    std::size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, file_)) > 0) text.append(buffer, count);
    std::vector<boost::json::object> result;
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      const std::string_view line(text.data() + start, end - start);
      boost::system::error_code error;
      boost::json::value value = boost::json::parse(line, error);
      if (!error && value.is_object()) result.push_back(value.as_object());
      start = end + 1;
    }
    return result;
  }

 private:
  void restore() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    saved_ = -1;
  }

  std::FILE* file_ = nullptr;
  int saved_ = -1;
};

// A log entry's string member, "" when it has none.
inline std::string member(const boost::json::object& entry, std::string_view key) {
  const auto* found = entry.if_contains(key);
  if (found == nullptr || !found->is_string()) return {};
  return std::string(found->as_string());
}

}  // namespace waymarrow::testing
