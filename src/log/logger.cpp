#include "log/logger.h"

#include <array>
#include <charconv>
#include <cstdlib>
#include <utility>

#include "log/stack_trace.h"
#include "text/utf8.h"
#include "platform/platform.h"

namespace waymarrow {

Logger logger;

namespace {

constexpr std::size_t countsPerLevel = 4096;
constexpr std::size_t levelCount = 5;
constexpr std::int64_t nanosPerSecond = 1'000'000'000;
constexpr std::uint64_t sampleFirst = 100;
constexpr std::uint64_t sampleThereafter = 100;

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

// Byte classes for the string escaper: plain bytes are copied in runs.
enum ByteClass : unsigned char { plain, escaped, nonAscii };

constexpr std::array<unsigned char, 256> byteClasses = [] {
  std::array<unsigned char, 256> table{};
  for (int b = 0; b < 256; ++b) {
    if (b < 0x20 || b == '"' || b == '\\') {
      table[b] = escaped;
    } else if (b >= 0x80) {
      table[b] = nonAscii;
    } else {
      table[b] = plain;
    }
  }
  return table;
}();

// The last two components of a slash-separated path, or all of it when it has
// fewer than two slashes.
std::string_view callerPath(std::string_view file) {
  const std::size_t last = file.rfind('/');
  if (last == std::string_view::npos || last == 0) return file;
  const std::size_t previous = file.rfind('/', last - 1);
  if (previous == std::string_view::npos) return file;
  return file.substr(previous + 1);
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

// "2026-12-21T08:30:00.123Z": the time of a note about a failed write.
void appendUtcTime(std::string& out, std::int64_t unixNanos) {
  using namespace std::chrono;
  const sys_time<nanoseconds> time{nanoseconds{unixNanos}};
  const sys_days day = floor<days>(time);
  const year_month_day date{day};
  const hh_mm_ss<milliseconds> clock{floor<milliseconds>(time - day)};
  appendPadded(out, static_cast<int>(date.year()), 4);
  out += '-';
  appendPadded(out, static_cast<unsigned>(date.month()), 2);
  out += '-';
  appendPadded(out, static_cast<unsigned>(date.day()), 2);
  out += 'T';
  appendPadded(out, clock.hours().count(), 2);
  out += ':';
  appendPadded(out, clock.minutes().count(), 2);
  out += ':';
  appendPadded(out, static_cast<long>(clock.seconds().count()), 2);
  out += '.';
  appendPadded(out, static_cast<long>(clock.subseconds().count()), 3);
  out += 'Z';
}

Logger::Options withDefaults(Logger::Options options) {
  if (!options.write) options.write = [](std::string_view data) { return platform::writeStderr(data); };
  if (!options.writeNote) options.writeNote = [](std::string_view data) { platform::writeStderr(data); };
  if (!options.clock) options.clock = [] { return platform::wallClockNanos(); };
  // Entries go out unbuffered, so nothing is left to flush but the C streams,
  // which exit() flushes.
  if (!options.onFatal) options.onFatal = [] {
    platform::holdConsoleBeforeExit();
    std::exit(1);
  };
  return options;
}

}  // namespace

void appendLogString(std::string& out, std::string_view text) {
  static constexpr char hexDigits[] = "0123456789abcdef";
  out += '"';
  std::size_t runStart = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    const unsigned char kind = byteClasses[b];
    if (kind == plain) {
      ++i;
      continue;
    }
    if (kind == nonAscii) {
      const std::size_t length = utf8SequenceLength(text, i);
      if (length != 0) {
        i += length;  // valid sequences stay in the run
        continue;
      }
    }
    out.append(text.data() + runStart, i - runStart);
    if (kind == nonAscii) {
      out += "\\ufffd";
    } else {
      switch (b) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
          out += "\\u00";
          out += hexDigits[b >> 4];
          out += hexDigits[b & 0xF];
      }
    }
    ++i;
    runStart = i;
  }
  out.append(text.data() + runStart, text.size() - runStart);
  out += '"';
}

void appendTimestamp(std::string& out, std::int64_t unixNanos) {
  const double seconds = static_cast<double>(unixNanos) / 1e9;
  char buffer[64];  // |seconds| < 1e10, so at most 10 + 1 + 17 characters or so
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed);
  out.append(buffer, result.ptr);
}

std::string callerText(std::string_view file, std::uint_least32_t line) {
  std::string text(callerPath(file));
  text += ':';
  appendInteger(text, line);
  return text;
}

std::uint32_t fnv1a32(std::string_view text) {
  std::uint32_t hash = 0x811c9dc5u;
  for (const char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619u;
  }
  return hash;
}

Logger::Logger() : Logger(Options{}) {}

Logger::Logger(Options options)
    : options_(withDefaults(std::move(options))), counts_(levelCount * countsPerLevel) {}

void Logger::fatal(std::string_view msg, Fields fields, std::source_location where) {
  logEntry(LogLevel::Fatal, msg, fields, where);
  options_.onFatal();
  // An onFatal that returns must not let the process go on.
  std::exit(1);
}

void Logger::logEntry(LogLevel level, std::string_view msg, std::span<const LogField> fields,
                      std::source_location where) {
  const std::int64_t now = options_.clock();
  if (!sample(level, msg, now)) return;

  std::string line;
  line.reserve(128 + msg.size());
  line += "{\"level\":\"";
  line += levelWord(level);
  line += "\",\"ts\":";
  appendTimestamp(line, now);
  line += ",\"caller\":";
  appendLogString(line, callerText(where.file_name(), where.line()));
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
    appendLogString(line, stackTraceText());
  }
  line += "}\n";
  writeLine(line, now);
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
  const std::lock_guard<std::mutex> lock(mutex_);
  if (sink_ != nullptr) {
    sink_->captured_.append(line);
    return;
  }
  const int failure = options_.write(line);
  if (failure == 0) return;
  std::string note;
  appendUtcTime(note, now);
  note += " logger write error: ";
  note += failure > 0 ? platform::errorText(failure) : std::string("write failed");
  note += '\n';
  options_.writeNote(note);
}

}  // namespace waymarrow
