#pragma once
// Which entries about failed requests go to stdout, so that a failure that
// repeats (a tracker polling a route whose file is missing, or a web page
// driving it) costs a few lines a minute instead of an entry per request.
// A failure whose text had a line within the last minute is counted, not
// written again; its count goes out at most once a minute while it goes on,
// and at once when it stops (a request on its route succeeds, or fails
// otherwise). At most 100 whole entries a minute are written in all; the
// rest are counted together. Safe for use from every connection's thread.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace waymarrow {

class FailureNotes {
 public:
  struct Options {
    // Wall-clock time in nanoseconds since the Unix epoch.
    std::function<std::int64_t()> clock;
    // The local time of Unix seconds, for the time a count starts at; when
    // it gives nothing, the time is shown in UTC.
    std::function<std::optional<platform::LocalTime>(std::int64_t)> localTime;
    // Writes lines and entries; by default queued for stdout (log/console.h).
    std::function<void(std::string_view)> write;
  };

  // How long a failure's line keeps its repeats from being written again.
  static constexpr std::chrono::seconds window{60};
  // Whole entries written within one window at most.
  static constexpr std::size_t entriesPerWindow = 100;
  // Failures followed at once at most; further ones are counted together.
  static constexpr std::size_t trackedLimit = 256;

  // The real clock, the system's local time, and stdout.
  FailureNotes();
  explicit FailureNotes(Options options);

  // A request `method` `path` failed with `text`: what its entry says after
  // the client's address, which count lines name too. `origin` tells apart
  // failures of the same text that are not the same (raised by different
  // readers, whose traces differ), and is not shown. Writes the count lines
  // now due and, when this failure is to be written whole, the entry that
  // `entry` builds (only then is it called). Lines and entries are written
  // in the order they were decided, whatever the thread.
  void failed(std::string_view method, std::string_view path, std::string_view text,
              std::string_view origin, const std::function<std::string()>& entry);

  // A request `method` `path` succeeded: writes the count lines now due.
  void succeeded(std::string_view method, std::string_view path);

 private:
  // A failure with a line within the window.
  struct Tally {
    std::string text;
    std::string origin;
    std::int64_t lastLine = 0;                 // its entry or its last count line
    std::int64_t lastSeen = 0;                 // its last failure
    std::optional<std::int64_t> lastStopLine;  // its last count line at a stop
    std::uint64_t count = 0;                   // repeats not written since lastLine
    std::int64_t since = 0;                    // the first of them
  };
  // A route and the failure it last had.
  struct RouteFailure {
    std::string method;
    std::string path;
    std::string text;
    std::string origin;
  };

  // Writes the counts whose minute is over; forgets failures quiet for one,
  // so that their next entry is written whole.
  void sweep(std::int64_t now, std::string& lines);
  // The route's failure ended: its count, at once unless a count at a stop
  // went out within the window (a failure that comes and goes).
  void stopped(const RouteFailure& route, std::int64_t now, std::string& lines);
  Tally* find(std::string_view text, std::string_view origin);
  // The route's entry in routes_, or routes_.end().
  std::vector<RouteFailure>::iterator findRoute(std::string_view method, std::string_view path);
  void countLine(std::string& lines, std::uint64_t count, std::int64_t since,
                 std::string_view text) const;
  bool windowOver(std::int64_t from, std::int64_t now) const;
  void updateIdle();

  Options options_;
  std::mutex mutex_;
  std::vector<Tally> tallies_;
  std::vector<RouteFailure> routes_;
  std::deque<std::int64_t> entryTimes_;  // of the whole entries within the window
  std::uint64_t overflowCount_ = 0;      // failures over the limits, not written
  std::int64_t overflowSince_ = 0;
  // Nothing followed: a success need not take the lock.
  std::atomic<bool> idle_{true};
};

}  // namespace waymarrow
