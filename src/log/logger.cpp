#include "log/logger.h"

#include <charconv>
#include <chrono>
#include <utility>

#include "log/caller_text.h"
#include "log/console.h"
#include "log/line_wrap.h"
#include "log/output_queue.h"
#include "log/stack_trace.h"
#include "platform/platform.h"
#include "text/control_escape.h"
#include "text/json_escape.h"

namespace waymarrow {

Logger logger;

namespace {

constexpr std::size_t countsPerLevel = 4096;
constexpr std::size_t levelCount = 5;
constexpr std::int64_t nanosPerSecond = 1'000'000'000;
constexpr std::uint64_t sampleFirst = 100;
constexpr std::uint64_t sampleThereafter = 100;

// The log's strings, escaped as JSON asks and no more.
void appendLogString(std::string& out, std::string_view text) {
  appendEscapedJson(out, text, JsonEscaping::Log);
}

// The readable form's level, padded so that the messages line up.
constexpr std::string_view levelLabel(LogLevel level) {
  switch (level) {
    case LogLevel::Debug: return "DEBUG";
    case LogLevel::Info: return "INFO ";
    case LogLevel::Warn: return "WARN ";
    case LogLevel::Error: return "ERROR";
    case LogLevel::Fatal: return "FATAL";
  }
  return "INFO ";
}

constexpr std::string_view levelWord(LogLevel level) {
  switch (level) {
    case LogLevel::Debug: return "debug";
    case LogLevel::Info: return "info";
    case LogLevel::Warn: return "warn";
    case LogLevel::Error: return "error";
    case LogLevel::Fatal: return "fatal";
  }
  return "info";
}

template <typename Integer>
void appendInteger(std::string& out, Integer value) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

// Zero-padded decimal of a fixed width.
void appendPadded(std::string& out, long value, int width) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  for (int pad = width - static_cast<int>(result.ptr - buffer); pad > 0; --pad) out += '0';
  out.append(buffer, result.ptr);
}

// Nanoseconds since the epoch as the UTC calendar and clock show them.
platform::LocalTime utcTime(std::int64_t unixNanos) {
  using namespace std::chrono;
  const sys_time<nanoseconds> time{nanoseconds{unixNanos}};
  const sys_days day = floor<days>(time);
  const year_month_day date{day};
  const hh_mm_ss<seconds> clock{floor<seconds>(time - day)};
  return {static_cast<int>(date.year()),       static_cast<int>(static_cast<unsigned>(date.month())),
          static_cast<int>(static_cast<unsigned>(date.day())), static_cast<int>(clock.hours().count()),
          static_cast<int>(clock.minutes().count()), static_cast<int>(clock.seconds().count())};
}

// The milliseconds of a moment, truncated (also before the epoch).
long millisecondsOf(std::int64_t unixNanos) {
  const std::int64_t inSecond = ((unixNanos % nanosPerSecond) + nanosPerSecond) % nanosPerSecond;
  return static_cast<long>(inSecond / 1'000'000);
}

// "2026-12-21<separator>08:30:00.123".
void appendDateTime(std::string& out, const platform::LocalTime& time, long milliseconds,
                    char separator) {
  appendPadded(out, time.year, 4);
  out += '-';
  appendPadded(out, time.month, 2);
  out += '-';
  appendPadded(out, time.day, 2);
  out += separator;
  appendPadded(out, time.hour, 2);
  out += ':';
  appendPadded(out, time.minute, 2);
  out += ':';
  appendPadded(out, time.second, 2);
  out += '.';
  appendPadded(out, milliseconds, 3);
}

// "2026-12-21T08:30:00.123Z": the time of a note about a failed write.
void appendUtcTime(std::string& out, std::int64_t unixNanos) {
  appendDateTime(out, utcTime(unixNanos), millisecondsOf(unixNanos), 'T');
  out += 'Z';
}

// Standard error's queue, made on first use and never destroyed: its writer
// may be inside a write that never returns, which nothing at exit may wait
// for. The note for dropped entries is an entry of the process logger's
// form, JSON or a line for people.
OutputQueue& stderrQueue() {
  static OutputQueue* const queue = new OutputQueue(
      {.write = [](std::string_view text) { return platform::writeStderr(text); },
       .dropNote =
           [](std::uint64_t dropped) {
             return logger.entryText(LogLevel::Warn, "Log entries dropped: standard error was blocked",
                                     {intField("dropped", static_cast<std::int64_t>(dropped))});
           },
       .onWriteFailure = [](platform::SystemError failure) { logger.noteWriteFailure(failure); }});
  return *queue;
}

Logger::Options withDefaults(Logger::Options options) {
  if (!options.write) options.write = [](std::string_view data) {
    stderrQueue().push(data);
    return platform::SystemError{};
  };
  // Written at once: it is called where writing an entry has just failed,
  // on the thread that writes them.
  if (!options.writeNote) options.writeNote = [](std::string_view data) { platform::writeStderr(data); };
  if (!options.clock) options.clock = [] { return platform::wallClockNanos(); };
  if (!options.localTime) options.localTime = [](std::int64_t seconds) { return platform::localTime(seconds); };
  // The fatal entry has been flushed from its queue already, and nothing
  // writes through the C streams. The process ends without running static
  // destructors: the output queues' writer threads still run and use the
  // logger, which a destructor would tear down under them.
  if (!options.onFatal) options.onFatal = [] {
    platform::holdConsoleBeforeExit();
    platform::endProcess(1);
  };
  return options;
}

Logger::Options processOptions() {
  Logger::Options options;
  options.readable = platform::stderrIsTerminal();
  if (options.readable) {
    options.colour = !platform::noColourRequested();
    options.columns = [] { return platform::terminalColumns(platform::StandardStream::Error); };
  }
  return options;
}

// The colour of a level's word on a terminal; none for the levels that
// need no attention.
std::string_view levelColour(LogLevel level) {
  switch (level) {
    case LogLevel::Warn: return platform::terminalYellow;
    case LogLevel::Error:
    case LogLevel::Fatal: return platform::terminalRed;
    default: return {};
  }
}

// Nanoseconds since the epoch as seconds: the shortest plain decimal that
// reads back as the same double.
void appendTimestamp(std::string& out, std::int64_t unixNanos) {
  const double seconds = static_cast<double>(unixNanos) / 1e9;
  char buffer[64];  // |seconds| < 1e10, so at most 10 + 1 + 17 characters or so
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed);
  out.append(buffer, result.ptr);
}

// 32-bit FNV-1a: which sampling count a message uses.
std::uint32_t fnv1a32(std::string_view text) {
  std::uint32_t hash = 0x811c9dc5u;
  for (const char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619u;
  }
  return hash;
}

}  // namespace

Logger::Logger() : Logger(processOptions()) {}

Logger::Logger(Options options)
    : options_(withDefaults(std::move(options))), counts_(levelCount * countsPerLevel) {}

void Logger::fatal(std::string_view msg, Fields fields, std::source_location where) {
  logEntry(LogLevel::Fatal, msg, fields, where);
  end();
}

void Logger::fatal(std::string_view msg, Fields fields, OnTerminal onTerminal,
                   std::source_location where) {
  logEntry(LogLevel::Fatal, msg, fields, where, &onTerminal);
  end();
}

void Logger::end() {
  // The entry is to be read before the process ends, if the stream takes
  // it at all.
  (void)flushStandardStreams(flushLimit);
  options_.onFatal();
  // An onFatal that returns must not let the process go on.
  platform::endProcess(1);
}

namespace {

// The newest recording of this thread, whichever logger it listens to.
thread_local Logger::Recording* threadRecording = nullptr;

}  // namespace

Logger::Recording::Recording(Logger& logger) : logger_(logger), previous_(threadRecording) {
  threadRecording = this;
}

Logger::Recording::~Recording() { threadRecording = previous_; }

const RecordedEntry* Logger::record(const RecordedEntry& entry) {
  const RecordedEntry* newest = nullptr;
  for (Recording* r = threadRecording; r != nullptr; r = r->previous_) {
    if (&r->logger_ != this) continue;
    r->entries_.push_back(entry);
    if (newest == nullptr) newest = &r->entries_.back();
  }
  return newest;
}

std::string Logger::stackFor(LogLevel level, bool shownInWords) {
  if (level < LogLevel::Error || !options_.stackTraces || (shownInWords && options_.readable)) return {};
  return options_.readable ? ownFramesText(callerStackFrames()) : stackTraceText();
}

void Logger::logEntry(LogLevel level, std::string_view msg, std::span<const LogField> fields,
                      std::source_location where, const OnTerminal* onTerminal) {
  const std::int64_t now = options_.clock();
  const bool inWords = onTerminal != nullptr;
  const std::optional<std::string_view> words =
      inWords ? std::optional<std::string_view>(onTerminal->words) : std::nullopt;
  if (threadRecording != nullptr) {
    RecordedEntry entry;
    entry.level = level;
    entry.msg = msg;
    entry.fields.reserve(fields.size());
    for (const LogField& field : fields) {
      entry.fields.push_back(OwnedLogField::of(field));
    }
    entry.caller = callerText(where.file_name(), where.line());
    entry.stackTrace = stackFor(level, inWords);
    if (inWords) entry.onTerminal.emplace(onTerminal->words);
    if (const RecordedEntry* kept = record(entry)) {
      if (!sample(level, msg, now)) return;
      writeLine(formatEntry(level, msg, fields, kept->caller, kept->stackTrace, now, words), now);
      return;
    }
  }
  if (!sample(level, msg, now)) return;
  writeLine(formatEntry(level, msg, fields, callerText(where.file_name(), where.line()),
                        stackFor(level, inWords), now, words),
            now);
}

void Logger::replay(const RecordedEntries& entries) {
  std::vector<LogField> fields;
  for (const RecordedEntry& entry : entries) {
    if (entry.level < options_.minLevel) continue;
    const std::int64_t now = options_.clock();
    if (threadRecording != nullptr) record(entry);
    if (!sample(entry.level, entry.msg, now)) continue;
    fields.clear();
    for (const OwnedLogField& field : entry.fields) fields.push_back(field.view());
    writeLine(formatEntry(entry.level, entry.msg, fields, entry.caller, entry.stackTrace, now,
                          entry.onTerminal ? std::optional<std::string_view>(*entry.onTerminal)
                                           : std::nullopt),
              now);
  }
}

std::string Logger::entryText(LogLevel level, std::string_view msg, Fields fields,
                              std::source_location where) {
  return formatEntry(level, msg, std::span<const LogField>(fields.begin(), fields.size()),
                     callerText(where.file_name(), where.line()), stackFor(level), options_.clock());
}

std::string Logger::formatEntry(LogLevel level, std::string_view msg, std::span<const LogField> fields,
                                std::string_view caller, const std::string& stack, std::int64_t now,
                                const std::optional<std::string_view>& onTerminal) {
  if (!options_.readable) return jsonEntry(level, msg, fields, caller, stack, now);
  if (!onTerminal) return readableEntry(level, msg, fields, stack, now);
  return onTerminal->empty() ? std::string() : wordsEntry(*onTerminal, now);
}

std::string Logger::jsonEntry(LogLevel level, std::string_view msg, std::span<const LogField> fields,
                              std::string_view caller, const std::string& stack, std::int64_t now) {
  std::string line;
  line.reserve(128 + msg.size());
  line += "{\"level\":\"";
  line += levelWord(level);
  line += "\",\"ts\":";
  appendTimestamp(line, now);
  line += ",\"caller\":";
  appendLogString(line, caller);
  line += ",\"msg\":";
  appendLogString(line, msg);
  for (const LogField& field : fields) {
    line += ',';
    appendLogString(line, field.key);
    line += ':';
    if (field.kind == LogField::Kind::Integer) {
      appendInteger(line, field.number);
    } else {
      appendLogString(line, field.text);
    }
  }
  if (level >= LogLevel::Error && options_.stackTraces) {
    line += ",\"stacktrace\":";
    appendLogString(line, stack);
  }
  line += "}\n";
  return line;
}

// The local time an entry of the readable form starts with.
void Logger::appendLocalTime(std::string& line, std::int64_t now) {
  using namespace std::chrono;
  const std::optional<platform::LocalTime> local =
      options_.localTime(floor<seconds>(nanoseconds{now}).count());
  appendDateTime(line, local ? *local : utcTime(now), millisecondsOf(now), ' ');
  if (!local) line += 'Z';
}

// A readable entry broken to the terminal's width, read now.
std::string Logger::fitted(std::string entry) {
  const std::size_t columns = options_.columns ? options_.columns() : 0;
  return columns == 0 ? entry : wrapLines(entry, columns);
}

// "2026-12-21 09:30:00.123 WARN  message key=value n=5": strings as they
// are but for their control characters, so that backslashes in a path read
// as written, and each entry stays one line (or the lines it is broken
// into to fit the window).
std::string Logger::readableEntry(LogLevel level, std::string_view msg, std::span<const LogField> fields,
                                  const std::string& stack, std::int64_t now) {
  std::string line;
  line.reserve(96 + msg.size());
  appendLocalTime(line, now);
  line += ' ';
  const std::string_view label = levelLabel(level);
  const std::string_view colour = options_.colour ? levelColour(level) : std::string_view();
  if (colour.empty()) {
    line += label;
  } else {
    const std::size_t word = label.find(' ');
    line += colour;
    line += label.substr(0, word);
    line += platform::terminalPlain;
    if (word != std::string_view::npos) line += label.substr(word);
  }
  line += ' ';
  appendControlEscaped(line, msg);
  for (const LogField& field : fields) {
    line += ' ';
    appendControlEscaped(line, field.key);
    line += '=';
    if (field.kind == LogField::Kind::Integer) {
      appendInteger(line, field.number);
    } else {
      appendControlEscaped(line, field.text);
    }
  }
  line += '\n';
  if (level >= LogLevel::Error && options_.stackTraces) line += stack;
  return fitted(std::move(line));
}

// "2026-12-21 09:30:00.123 Wrote settings.json in ...": an expected stop in
// the words that say what to do.
std::string Logger::wordsEntry(std::string_view words, std::int64_t now) {
  std::string line;
  line.reserve(32 + words.size());
  appendLocalTime(line, now);
  line += ' ';
  appendControlEscaped(line, words);
  line += '\n';
  return fitted(std::move(line));
}

bool Logger::sample(LogLevel level, std::string_view msg, std::int64_t now) {
  const std::size_t index =
      static_cast<std::size_t>(level) * countsPerLevel + fnv1a32(msg) % countsPerLevel;
  const std::lock_guard<std::mutex> lock(mutex_);
  SampleCount& sampleCount = counts_[index];
  // A window is [windowStart, windowStart + 1 s); the first entry outside it
  // opens the next one (also when the clock was set back).
  if (sampleCount.count == 0 || now < sampleCount.windowStart ||
      now - sampleCount.windowStart >= nanosPerSecond) {
    sampleCount.windowStart = now;
    sampleCount.count = 0;
  }
  const std::uint64_t n = ++sampleCount.count;
  return n <= sampleFirst || (n - sampleFirst) % sampleThereafter == 0;
}

Logger::ScopedSink::ScopedSink(Logger& logger) : logger_(logger) {
  const std::lock_guard<std::mutex> lock(logger_.mutex_);
  previous_ = logger_.sink_;
  logger_.sink_ = this;
}

Logger::ScopedSink::~ScopedSink() {
  const std::lock_guard<std::mutex> lock(logger_.mutex_);
  logger_.sink_ = previous_;
}

std::string Logger::ScopedSink::text() const {
  const std::lock_guard<std::mutex> lock(logger_.mutex_);
  return captured_;
}

void Logger::writeLine(std::string_view line, std::int64_t now) {
  if (line.empty()) return;  // an entry this form does not show
  const std::lock_guard<std::mutex> lock(mutex_);
  if (sink_ != nullptr) {
    sink_->captured_.append(line);
    return;
  }
  const platform::SystemError failure = options_.write(line);
  if (failure.failed()) writeFailureNote(failure, now);
}

bool flushStandardStreams(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  const bool out = console::flushStdout(deadline);
  const bool err = stderrQueue().flush(deadline);
  return out && err;
}

void Logger::noteWriteFailure(platform::SystemError failure) { writeFailureNote(failure, options_.clock()); }

void Logger::writeFailureNote(platform::SystemError failure, std::int64_t now) {
  std::string note;
  appendUtcTime(note, now);
  note += " logger write error: ";
  note += failure.text();
  note += '\n';
  options_.writeNote(note);
}

}  // namespace waymarrow
