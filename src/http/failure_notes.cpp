#include "http/failure_notes.h"

#include <algorithm>
#include <utility>

#include "log/console.h"
#include "service_name.h"

namespace waymarrow {

namespace {

constexpr std::int64_t nanosPerSecond = 1'000'000'000;
constexpr std::int64_t windowNanos =
    std::chrono::duration_cast<std::chrono::nanoseconds>(FailureNotes::window).count();

void appendTwoDigits(std::string& out, int value) {
  out += static_cast<char>('0' + value / 10 % 10);
  out += static_cast<char>('0' + value % 10);
}

// "14:02:11" as the local clock shows the moment, or "12:02:11Z" in UTC
// when the system cannot say.
void appendClockTime(
    std::string& out, std::int64_t unixNanos,
    const std::function<std::optional<platform::LocalTime>(std::int64_t)>& localTime) {
  const std::int64_t seconds =
      unixNanos / nanosPerSecond - (unixNanos % nanosPerSecond < 0 ? 1 : 0);
  if (const std::optional<platform::LocalTime> local = localTime(seconds)) {
    appendTwoDigits(out, local->hour);
    out += ':';
    appendTwoDigits(out, local->minute);
    out += ':';
    appendTwoDigits(out, local->second);
    return;
  }
  const std::int64_t ofDay = ((seconds % 86400) + 86400) % 86400;
  appendTwoDigits(out, static_cast<int>(ofDay / 3600));
  out += ':';
  appendTwoDigits(out, static_cast<int>(ofDay / 60 % 60));
  out += ':';
  appendTwoDigits(out, static_cast<int>(ofDay % 60));
  out += 'Z';
}

void appendTimes(std::string& out, std::uint64_t count) {
  out += std::to_string(count);
  out += count == 1 ? " more time" : " more times";
}

FailureNotes::Options withDefaults(FailureNotes::Options options) {
  if (!options.clock) options.clock = [] { return platform::wallClockNanos(); };
  if (!options.localTime)
    options.localTime = [](std::int64_t seconds) { return platform::localTime(seconds); };
  if (!options.write) options.write = [](std::string_view text) { console::queueStdout(text); };
  return options;
}

}  // namespace

FailureNotes::FailureNotes() : FailureNotes(Options{}) {}

FailureNotes::FailureNotes(Options options) : options_(withDefaults(std::move(options))) {}

// Also over when the clock was set back: a count never waits on a time
// that may be far ahead.
bool FailureNotes::windowOver(std::int64_t from, std::int64_t now) const {
  return now < from || now - from >= windowNanos;
}

FailureNotes::Tally* FailureNotes::find(std::string_view text, std::string_view origin) {
  const auto at = std::find_if(tallies_.begin(), tallies_.end(), [&](const Tally& tally) {
    return tally.text == text && tally.origin == origin;
  });
  return at == tallies_.end() ? nullptr : &*at;
}

// "waymarrow: the same failure 57 more times since 14:02:11 (open ...)":
// the failure is named, as the entry it repeats need not be the line just
// above.
void FailureNotes::countLine(std::string& lines, std::uint64_t count, std::int64_t since,
                             std::string_view text) const {
  lines += serviceName;
  lines += ": the same failure ";
  appendTimes(lines, count);
  lines += " since ";
  appendClockTime(lines, since, options_.localTime);
  lines += " (";
  lines += text;
  lines += ")\n";
}

void FailureNotes::sweep(std::int64_t now, std::string& lines) {
  std::erase_if(tallies_, [&](Tally& tally) {
    if (!windowOver(tally.lastLine, now)) return false;
    if (tally.count > 0) countLine(lines, tally.count, tally.since, tally.text);
    tally.count = 0;
    tally.lastLine = now;
    return windowOver(tally.lastSeen, now);
  });
  std::erase_if(routes_, [&](const RouteFailure& route) {
    return find(route.text, route.origin) == nullptr;
  });
  while (!entryTimes_.empty() && windowOver(entryTimes_.front(), now)) entryTimes_.pop_front();
  if (overflowCount_ > 0 && windowOver(overflowSince_, now)) {
    lines += serviceName;
    lines += ": ";
    lines += std::to_string(overflowCount_);
    lines += overflowCount_ == 1 ? " more failure since " : " more failures since ";
    appendClockTime(lines, overflowSince_, options_.localTime);
    lines += ", too many to write one by one\n";
    overflowCount_ = 0;
  }
}

std::vector<FailureNotes::RouteFailure>::iterator FailureNotes::findRoute(std::string_view method,
                                                                          std::string_view path) {
  return std::find_if(routes_.begin(), routes_.end(),
                      [&](const RouteFailure& r) { return r.method == method && r.path == path; });
}

void FailureNotes::stopped(const RouteFailure& route, std::int64_t now, std::string& lines) {
  Tally* tally = find(route.text, route.origin);
  if (tally == nullptr || tally->count == 0) return;
  if (tally->lastStopLine && !windowOver(*tally->lastStopLine, now)) return;
  countLine(lines, tally->count, tally->since, tally->text);
  tally->count = 0;
  tally->lastLine = now;
  tally->lastStopLine = now;
}

void FailureNotes::updateIdle() {
  idle_.store(tallies_.empty() && overflowCount_ == 0, std::memory_order_relaxed);
}

// The lock is held while the entry is built and queued: a count line that
// another thread decides meanwhile must not come out before the entry it
// counts repeats of. Building one takes a few milliseconds (a trace to
// name), and at most entriesPerWindow are built a minute.
void FailureNotes::failed(std::string_view method, std::string_view path, std::string_view text,
                          std::string_view origin, const std::function<std::string()>& entry) {
  std::string lines;
  const std::lock_guard<std::mutex> lock(mutex_);
  const std::int64_t now = options_.clock();
  sweep(now, lines);

  const auto route = findRoute(method, path);
  if (route != routes_.end()) {
    if (route->text != text || route->origin != origin) {
      stopped(*route, now, lines);
      route->text = text;
      route->origin = origin;
    }
  } else if (routes_.size() < trackedLimit) {
    routes_.push_back(
        {std::string(method), std::string(path), std::string(text), std::string(origin)});
  }

  bool writeEntry = false;
  if (Tally* tally = find(text, origin)) {
    if (tally->count++ == 0) tally->since = now;
    tally->lastSeen = now;
  } else if (entryTimes_.size() < entriesPerWindow && tallies_.size() < trackedLimit) {
    entryTimes_.push_back(now);
    Tally& tally = tallies_.emplace_back();
    tally.text = text;
    tally.origin = origin;
    tally.lastLine = tally.lastSeen = now;
    writeEntry = true;
  } else {
    if (overflowCount_++ == 0) overflowSince_ = now;
  }
  updateIdle();
  if (writeEntry) lines += entry();
  if (!lines.empty()) options_.write(lines);
}

void FailureNotes::succeeded(std::string_view method, std::string_view path) {
  if (idle_.load(std::memory_order_relaxed)) return;
  std::string lines;
  const std::lock_guard<std::mutex> lock(mutex_);
  const std::int64_t now = options_.clock();
  sweep(now, lines);
  const auto route = findRoute(method, path);
  if (route != routes_.end()) {
    stopped(*route, now, lines);
    routes_.erase(route);
  }
  updateIdle();
  if (!lines.empty()) options_.write(lines);
}

}  // namespace waymarrow
