#pragma once
// The process-wide structured log: one JSON object per line on stderr,
// written whole under a lock, sampled per level and message, with the
// caller's file:line and, from level error up, the thread's stack. When
// stderr is a terminal (a console window), each entry is instead one line
// for people to read: local time, level (in colour from warnings up),
// message and fields, and for errors the service's own frames below it,
// broken to fit the window; a stop the service expects reads there as the
// words that say what to do (OnTerminal).
#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <source_location>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "log/log_field.h"
#include "platform/platform.h"

namespace waymarrow {

enum class LogLevel { Debug = 0, Info, Warn, Error, Fatal };

// What a person at a terminal reads in an entry's place, for a condition
// the service expects and the player can act on (the settings template
// written, the port taken): the words that say what to do, after the local
// time, without level, fields or frames. No words: the entry is not shown
// on a terminal at all, as another one says it there. In JSON the entry is
// as any other.
struct OnTerminal {
  std::string_view words;
};
inline constexpr OnTerminal notOnTerminal{};

// An entry as it was logged, with copies of its texts, so it can be logged
// again later (Logger::replay) from anywhere.
struct RecordedEntry {
  LogLevel level = LogLevel::Info;
  std::string msg;
  std::vector<OwnedLogField> fields;
  std::string caller;      // "dir/file:line"
  std::string stackTrace;  // the thread's stack when it was logged, from level error up
  std::optional<std::string> onTerminal;  // OnTerminal's words, when it was given
};
using RecordedEntries = std::vector<RecordedEntry>;

class Logger {
 public:
  // Function members left empty take the defaults of Logger().
  struct Options {
    LogLevel minLevel = LogLevel::Info;
    // Writes one whole entry; returns the failure, if any. The default
    // queues it for standard error, on the queue that this unit keeps for
    // the process (log/output_queue.h), which never waits.
    std::function<platform::SystemError(std::string_view)> write;
    // Where the note about a failed write goes.
    std::function<void(std::string_view)> writeNote;
    // Wall-clock time in nanoseconds since the Unix epoch.
    std::function<std::int64_t()> clock;
    // Called after a fatal entry has been written; the default exits with 1.
    // Should it return, the process exits with 1 all the same; a test can
    // throw from it instead.
    std::function<void()> onFatal;
    // Whether entries from level error up carry the "stacktrace" member
    // (in the readable form, the frames below the line).
    bool stackTraces = true;
    // Entries as lines for people instead of JSON.
    bool readable = false;
    // In the readable form, the level word in colour: WARN yellow, ERROR
    // and FATAL red (platform.h's colour sequences).
    bool colour = false;
    // In the readable form, the width its lines are broken to fit, read
    // once per entry; 0, or left empty: not broken.
    std::function<std::size_t()> columns;
    // The local time of Unix seconds, for readable entries; when it gives
    // nothing the line shows UTC.
    std::function<std::optional<platform::LocalTime>(std::int64_t)> localTime;
  };

  // Writes to stderr with the real clock and exits on fatal; readable when
  // stderr is a terminal, then in colour unless the user asks for none, and
  // broken to the window's width.
  Logger();
  explicit Logger(Options options);

  using Fields = std::initializer_list<LogField>;

  void debug(std::string_view msg, Fields fields = {},
             std::source_location where = std::source_location::current()) {
    log(LogLevel::Debug, msg, fields, where);
  }
  void info(std::string_view msg, Fields fields = {},
            std::source_location where = std::source_location::current()) {
    log(LogLevel::Info, msg, fields, where);
  }
  void info(std::string_view msg, Fields fields, OnTerminal onTerminal,
            std::source_location where = std::source_location::current()) {
    if (LogLevel::Info < options_.minLevel) return;
    logEntry(LogLevel::Info, msg, fields, where, &onTerminal);
  }
  void warn(std::string_view msg, Fields fields = {},
            std::source_location where = std::source_location::current()) {
    log(LogLevel::Warn, msg, fields, where);
  }
  void warn(std::string_view msg, Fields fields, OnTerminal onTerminal,
            std::source_location where = std::source_location::current()) {
    if (LogLevel::Warn < options_.minLevel) return;
    logEntry(LogLevel::Warn, msg, fields, where, &onTerminal);
  }
  // A warning whose fields are gathered at run time.
  void warn(std::string_view msg, std::span<const LogField> fields,
            std::source_location where = std::source_location::current()) {
    if (LogLevel::Warn < options_.minLevel) return;
    logEntry(LogLevel::Warn, msg, fields, where);
  }
  void error(std::string_view msg, Fields fields = {},
             std::source_location where = std::source_location::current()) {
    log(LogLevel::Error, msg, fields, where);
  }
  void error(std::string_view msg, Fields fields, OnTerminal onTerminal,
             std::source_location where = std::source_location::current()) {
    if (LogLevel::Error < options_.minLevel) return;
    logEntry(LogLevel::Error, msg, fields, where, &onTerminal);
  }
  [[noreturn]] void fatal(std::string_view msg, Fields fields = {},
                          std::source_location where = std::source_location::current());
  [[noreturn]] void fatal(std::string_view msg, Fields fields, OnTerminal onTerminal,
                          std::source_location where = std::source_location::current());

  // While a sink lives, the entries its logger writes go into the sink's
  // buffer instead of to the write hook: how tests listen to the
  // process-wide logger. Sinks nest; the newest one hears.
  class ScopedSink {
   public:
    explicit ScopedSink(Logger& logger);
    ~ScopedSink();
    ScopedSink(const ScopedSink&) = delete;
    ScopedSink& operator=(const ScopedSink&) = delete;

    // The entries captured so far, each ended by its line feed.
    std::string text() const;

   private:
    friend class Logger;
    Logger& logger_;
    ScopedSink* previous_;
    std::string captured_;
  };

  // While a recording lives, every entry its thread logs to this logger at
  // or above the minimum level (replayed ones too) is also kept in it,
  // before sampling, so that a replay of them is sampled as the entries
  // would have been. Recordings nest, and every one alive on the thread
  // hears.
  class Recording {
   public:
    explicit Recording(Logger& logger);
    ~Recording();
    Recording(const Recording&) = delete;
    Recording& operator=(const Recording&) = delete;

    // The entries recorded so far; the recording goes on empty.
    RecordedEntries take() { return std::move(entries_); }

   private:
    friend class Logger;
    Logger& logger_;
    Recording* previous_;
    RecordedEntries entries_;
  };

  // Logs recorded entries again, in their order, each with a fresh time and
  // its recorded caller and stack, through the minimum level and sampling.
  void replay(const RecordedEntries& entries);

  // Entries below the minimum level are dropped here, before any work.
  void log(LogLevel level, std::string_view msg, Fields fields, std::source_location where) {
    if (level < options_.minLevel) return;
    logEntry(level, msg, fields, where);
  }

  // One entry of this logger's form, ended by its line feed, neither
  // sampled nor written: for a note written in the log's place.
  std::string entryText(LogLevel level, std::string_view msg, Fields fields = {},
                        std::source_location where = std::source_location::current());

  // Writes the note about a failed write of an entry through the writeNote
  // hook.
  void noteWriteFailure(platform::SystemError failure);

 private:
  // One sampling count; `count` 0 means no window has opened yet.
  struct SampleCount {
    std::int64_t windowStart = 0;
    std::uint64_t count = 0;
  };
  void logEntry(LogLevel level, std::string_view msg, std::span<const LogField> fields,
                std::source_location where, const OnTerminal* onTerminal = nullptr);
  [[noreturn]] void end();
  // Keeps a copy of the entry in every recording of this thread that
  // listens to this logger; the newest copy, or null when none listens.
  const RecordedEntry* record(const RecordedEntry& entry);
  // The stack an entry of `level` carries in this logger's form ("" when
  // none); `shownInWords` for an entry that the readable form shows in words.
  std::string stackFor(LogLevel level, bool shownInWords = false);
  // An entry in this logger's form; `stack` as stackFor gave it. Empty for
  // an entry that is not shown in this form.
  std::string formatEntry(LogLevel level, std::string_view msg, std::span<const LogField> fields,
                          std::string_view caller, const std::string& stack, std::int64_t now,
                          const std::optional<std::string_view>& onTerminal = std::nullopt);
  std::string wordsEntry(std::string_view words, std::int64_t now);
  void appendLocalTime(std::string& line, std::int64_t now);
  std::string fitted(std::string entry);
  std::string jsonEntry(LogLevel level, std::string_view msg, std::span<const LogField> fields,
                        std::string_view caller, const std::string& stack, std::int64_t now);
  std::string readableEntry(LogLevel level, std::string_view msg, std::span<const LogField> fields,
                            const std::string& stack, std::int64_t now);
  bool sample(LogLevel level, std::string_view msg, std::int64_t now);
  void writeLine(std::string_view line, std::int64_t now);
  void writeFailureNote(platform::SystemError failure, std::int64_t now);

  Options options_;
  std::mutex mutex_;
  std::vector<SampleCount> counts_;  // 5 levels x 4096
  ScopedSink* sink_ = nullptr;       // guarded by mutex_
};

// The one logger every part of the service writes to.
extern Logger logger;

// Waits until what was queued for standard error (the log's entries) and
// for standard output (log/console.h) has been written, for at most `limit`:
// before the process ends, and before serving starts, so that the start-up
// lines come first. False when time ran out.
bool flushStandardStreams(std::chrono::milliseconds limit);

// What flushStandardStreams() waits for at most at start-up and where the
// process is about to end: long enough for any stream that takes output at
// all.
inline constexpr std::chrono::milliseconds flushLimit{2000};

}  // namespace waymarrow
