#include "log/logger.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <numeric>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include "platform/platform.h"

namespace waymarrow {
namespace {

using namespace std::string_view_literals;

// As a double, the type the entry's time goes through, this becomes 1700000000.1234567:
// neighbouring doubles lie about 2.4e-7 apart at this size, so the last two digits of the
// nanoseconds cannot survive. The expected entries below rest on that.
constexpr std::int64_t baseTime = 1700000000123456789;  // 2023-11-14T22:13:20.123456789Z
constexpr std::int64_t second = 1'000'000'000;

// Thrown out of the onFatal hook. As fatal is [[noreturn]], an exception is the one way for a test
// to get control back after it and look at what was written.
struct FatalCalled {};

// A logger whose entries, notes and clock the test controls; a fatal entry
// throws FatalCalled instead of ending the process.
class CapturingLogger : public ::testing::Test {
 protected:
  Logger::Options options(bool stackTraces = false) {
    Logger::Options o;
    o.write = [this](std::string_view entry) {
      lines.emplace_back(entry);
      return platform::SystemError{};
    };
    o.writeNote = [this](std::string_view note) { notes.emplace_back(note); };
    o.clock = [this] {
      ++clockCalls;
      return now;
    };
    o.onFatal = [] { throw FatalCalled{}; };
    o.stackTraces = stackTraces;
    return o;
  }

  // Uses EXPECT because ASSERT needs a function that returns void. A line that is not JSON makes
  // the parser throw, which GoogleTest reports as a failure of the test; the line feed at the end
  // is white space to the parser.
  static boost::json::object parseEntry(const std::string& line) {
    EXPECT_TRUE(line.ends_with("}\n")) << line;
    return boost::json::parse(line).as_object();
  }

  std::vector<std::string> lines;
  std::vector<std::string> notes;
  std::int64_t now = baseTime;
  int clockCalls = 0;
};

// The "ts" member of an entry logged at `nanos`, as written.
std::string timestamp(std::int64_t nanos) {
  std::string line;
  Logger::Options options;
  options.write = [&line](std::string_view text) {
    line.assign(text);
    return platform::SystemError{};
  };
  options.clock = [nanos] { return nanos; };
  Logger log(std::move(options));
  log.info("m");
  const std::size_t start = line.find("\"ts\":") + 5;
  return line.substr(start, line.find(",\"caller\"") - start);
}

// ---------------------------------------------------------------- format

class LoggerFormat : public CapturingLogger {};

TEST_F(LoggerFormat, EntryWithEveryFieldKind) {
  Logger log(options());
  // The expected caller is the line right below this one, so nothing may be put between the two.
  const auto line = std::to_string(__LINE__ + 1);
  log.info("hello", {strField("k", "v"), intField("n", -42), errorField("boom"), strField("empty", "")});
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], R"({"level":"info","ts":1700000000.1234567,"caller":"log/logger_test.cpp:)" + line +
                          R"(","msg":"hello","k":"v","n":-42,"error":"boom","empty":""})"
                          "\n");
}

TEST_F(LoggerFormat, EntryWithoutFields) {
  Logger log(options());
  const auto line = std::to_string(__LINE__ + 1);
  log.warn("careful");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], R"({"level":"warn","ts":1700000000.1234567,"caller":"log/logger_test.cpp:)" + line +
                          R"(","msg":"careful"})"
                          "\n");
}

TEST_F(LoggerFormat, IntegerFieldsKeepTheirFullRange) {
  Logger log(options());
  // The extremes are compared as text, for a detour through a double would round them:
  // 9223372036854775807 would come back as 9223372036854775808.
  log.info("m", {intField("min", std::numeric_limits<std::int64_t>::min()), intField("zero", 0),
                 intField("max", std::numeric_limits<std::int64_t>::max())});
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].ends_with(
      R"("msg":"m","min":-9223372036854775808,"zero":0,"max":9223372036854775807})"
      "\n"))
      << lines[0];
}

TEST_F(LoggerFormat, FieldsKeepTheCallsOrderAndRepeats) {
  Logger log(options());
  log.info("m", {intField("b", 2), strField("a", "x"), intField("b", 3)});
  ASSERT_EQ(lines.size(), 1u);
  // Compared as text because a parsed object holds one value per key and would hide the repeated
  // "b".
  EXPECT_TRUE(lines[0].ends_with(R"("msg":"m","b":2,"a":"x","b":3})"
                                 "\n"))
      << lines[0];
}

TEST_F(LoggerFormat, MessageKeysAndValuesAreEscapedAndTheEntryStaysOneLine) {
  Logger log(options());
  log.info("two\nlines \"quoted\"", {strField("k\"ey", "a\\b\tc"), errorField("open x: \x01")});
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].ends_with(
      R"("msg":"two\nlines \"quoted\"","k\"ey":"a\\b\tc","error":"open x: \u0001"})"
      "\n"))
      << lines[0];
  // The first line feed found is also the last character, so the one inside the message was
  // escaped.
  EXPECT_EQ(lines[0].find('\n'), lines[0].size() - 1);
  const auto entry = parseEntry(lines[0]);
  EXPECT_EQ(entry.at("msg").as_string(), "two\nlines \"quoted\"");
  EXPECT_EQ(entry.at("k\"ey").as_string(), "a\\b\tc");
}

TEST_F(LoggerFormat, LevelWordsAndStackTraceOnlyFromErrorUp) {
  auto o = options(true);
  // With the default minimum, Info, the debug entry would be missing and the five lines would not
  // match the table below.
  o.minLevel = LogLevel::Debug;
  Logger log(o);
  log.debug("m");
  log.info("m");
  log.warn("m");
  log.error("m");
  EXPECT_THROW(log.fatal("m"), FatalCalled);
  ASSERT_EQ(lines.size(), 5u);
  const std::pair<std::string_view, bool> expected[] = {
      {"debug", false}, {"info", false}, {"warn", false}, {"error", true}, {"fatal", true}};
  for (std::size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(expected[i].first);
    EXPECT_TRUE(lines[i].starts_with(R"({"level":")" + std::string(expected[i].first) + R"(","ts":)"))
        << lines[i];
    const auto entry = parseEntry(lines[i]);
    EXPECT_EQ(entry.contains("stacktrace"), expected[i].second);
    // The members come in their fixed order; the stack trace is the last.
    std::vector<std::string_view> keys;
    // The parsed object is walked in the order in which its members were read, so this list shows
    // the order in the text. The views point into `entry`, which outlives them within the loop
    // body.
    for (const auto& member : entry) keys.push_back(member.key());
    std::vector<std::string_view> wanted = {"level", "ts", "caller", "msg"};
    if (expected[i].second) wanted.push_back("stacktrace");
    EXPECT_EQ(keys, wanted);
  }
}

TEST_F(LoggerFormat, StackTracesCanBeSwitchedOff) {
  Logger log(options(false));
  log.error("m");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].find("stacktrace"), std::string::npos);
}

TEST_F(LoggerFormat, DebugIsDroppedBeforeAnyWork) {
  Logger log(options());
  log.debug("m", {strField("k", "v")});
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(clockCalls, 0);  // not even the time is taken
  log.info("m");
  EXPECT_EQ(lines.size(), 1u);
}

TEST_F(LoggerFormat, MinimumLevelIsConfigurable) {
  auto o = options();
  o.minLevel = LogLevel::Warn;
  Logger log(o);
  log.info("m");
  EXPECT_TRUE(lines.empty());
  // The minimum itself passes; only levels below it are dropped.
  log.warn("m");
  EXPECT_EQ(lines.size(), 1u);
}

// ---------------------------------------------------------------- pieces

TEST(LoggerTimestamp, ShortestPlainDecimalThatReadsBack) {
  const struct {
    std::int64_t nanos;
    std::string_view text;
  } cases[] = {
      {0, "0"},
      {1, "0.000000001"},
      {999999999, "0.999999999"},
      {1000000000, "1"},
      {1500000000, "1.5"},
      {-1500000000, "-1.5"},
      {1700000000000000000, "1700000000"},
      {1700000000100000000, "1700000000.1"},
      // 17 significant digits; the nanoseconds themselves do not fit a double.
      {1700000000123456789, "1700000000.1234567"},
      {1700000000007654321, "1700000000.0076544"},
  };
  // Each text must be the shortest that still names the same double. For 1700000000007654321 that
  // is 1700000000.0076544: it differs from the true value by about 8e-8, less than half the gap
  // between neighbouring doubles there, so it reads back the same.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nanos);
    const std::string text = timestamp(c.nanos);
    EXPECT_EQ(text, c.text);
    // One nanosecond is the telling case: its shortest form would be 1e-09, but the log wants
    // 0.000000001.
    EXPECT_EQ(text.find_first_of("eE"), std::string::npos);
    double back = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), back);
    // The whole text has to be consumed; otherwise a good number followed by stray characters
    // would pass.
    EXPECT_EQ(result.ptr, text.data() + text.size());
    EXPECT_EQ(back, static_cast<double>(c.nanos) / 1e9);
  }
}

// ---------------------------------------------------------------- sampling

class LoggerSampling : public CapturingLogger {
 protected:
  // The "i" field of every entry written so far.
  std::vector<std::int64_t> writtenIndices() {
    // Entries are told apart by "i" because their messages must be equal to share a count. An
    // entry without that field makes at() throw, so each one logged in a test that uses this needs
    // it.
    std::vector<std::int64_t> indices;
    for (const auto& line : lines) indices.push_back(parseEntry(line).at("i").as_int64());
    return indices;
  }
};

TEST_F(LoggerSampling, FirstHundredThenEveryHundredth) {
  Logger log(options());
  // The clock stands still, so all 301 fall into one window. Entries 101 to 199 are dropped, 200
  // and 300 are written, and 301 shows that dropping goes on after a written hundredth.
  for (int i = 1; i <= 301; ++i) log.info("same", {intField("i", i)});
  std::vector<std::int64_t> expected(100);
  std::iota(expected.begin(), expected.end(), 1);
  expected.push_back(200);
  expected.push_back(300);
  EXPECT_EQ(writtenIndices(), expected);
}

TEST_F(LoggerSampling, WindowLastsOneSecondFromItsFirstEntry) {
  Logger log(options());
  for (int i = 1; i <= 100; ++i) log.info("m", {intField("i", i)});
  now = baseTime + second - 1;  // still inside [start, start + 1 s)
  log.info("m", {intField("i", 101)});
  now = baseTime + second;  // the window has closed: counting starts over
  // These are 101 entries: 102 to 201 are the first hundred of the new window, and 202 is its
  // 101st and is dropped.
  for (int i = 102; i <= 202; ++i) log.info("m", {intField("i", i)});
  std::vector<std::int64_t> expected(100);
  std::iota(expected.begin(), expected.end(), 1);
  for (int i = 102; i <= 201; ++i) expected.push_back(i);
  EXPECT_EQ(writtenIndices(), expected);
}

TEST_F(LoggerSampling, NextWindowOpensAtTheFirstLaterEntryNotOnASecondsGrid) {
  Logger log(options());
  for (int i = 1; i <= 101; ++i) log.info("m", {intField("i", i)});
  now = baseTime + 1'500'000'000;  // opens the window [t+1.5 s, t+2.5 s)
  for (int i = 102; i <= 201; ++i) log.info("m", {intField("i", i)});
  // If windows lay on a grid of whole seconds from the first entry, one would have begun at t+2 s
  // and entry 202 would be written. It is missing from the expected list.
  now = baseTime + 2'200'000'000;  // 101st entry of that window
  log.info("m", {intField("i", 202)});
  // Exactly one second after the window opened it is closed, since its end does not belong to it,
  // so entry 203 opens the next one and is written.
  now = baseTime + 2'500'000'000;
  log.info("m", {intField("i", 203)});
  std::vector<std::int64_t> expected(100);
  std::iota(expected.begin(), expected.end(), 1);
  for (int i = 102; i <= 201; ++i) expected.push_back(i);
  expected.push_back(203);
  EXPECT_EQ(writtenIndices(), expected);
}

TEST_F(LoggerSampling, ClockSetBackOpensANewWindow) {
  Logger log(options());
  for (int i = 1; i <= 101; ++i) log.info("m", {intField("i", i)});
  // Entry 101 was dropped, and 102 would be too if the old window still counted. A window that was
  // only checked for its end would stay open for more than a minute after such a step back.
  now = baseTime - 60 * second;
  log.info("m", {intField("i", 102)});
  EXPECT_EQ(lines.size(), 101u);
}

TEST_F(LoggerSampling, MessagesOnOneCountShareIt) {
  // Under 32-bit FNV-1a modulo 4096 these two land on count 3060, the
  // third on count 1052.
  const std::string first = "message 0";
  // The texts were picked for their hash values: a change of the hash or of the number of counts
  // per level means finding another pair that collides.
  const std::string colliding = "message 2907";
  const std::string other = "message x";

  Logger log(options());
  for (int i = 1; i <= 100; ++i) log.info(first, {intField("i", i)});
  log.info(colliding, {intField("i", 101)});  // 101st on the shared count
  log.info(other, {intField("i", 102)});
  ASSERT_EQ(lines.size(), 101u);
  // 100 lines of the first message plus this one make 101, so the colliding message was the one
  // left out and the message with a count of its own got through.
  EXPECT_EQ(parseEntry(lines.back()).at("msg").as_string(), other);
}

TEST_F(LoggerSampling, FieldsPlayNoPart) {
  Logger log(options());
  // The fields differ in each entry, yet the 101st is still dropped. The string made by to_string
  // is a temporary that the field only refers to; it lives until the end of the full expression,
  // and so through the logging call.
  for (int i = 1; i <= 101; ++i) log.info("m", {intField("i", i), strField("s", std::to_string(i))});
  EXPECT_EQ(lines.size(), 100u);
}

TEST_F(LoggerSampling, LevelsCountSeparately) {
  Logger log(options());
  for (int i = 1; i <= 100; ++i) log.info("m", {intField("i", i)});
  log.warn("m", {intField("i", 101)});
  log.error("m", {intField("i", 102)});
  // Info has used up its first hundred, so this is its 101st and is dropped, whatever warn and
  // error have counted in between.
  log.info("m", {intField("i", 103)});
  std::vector<std::int64_t> expected(100);
  std::iota(expected.begin(), expected.end(), 1);
  expected.push_back(101);
  expected.push_back(102);
  EXPECT_EQ(writtenIndices(), expected);
}

// ---------------------------------------------------------------- stack

class LoggerStack : public CapturingLogger {
 protected:
  struct Frame {
    std::string name;
    std::string location;
  };
  // Splits a stack trace into frames. Each frame takes two lines, the name and then a tab with the
  // location: "f\n\ta.cpp:3" gives one frame {"f", "a.cpp:3"}. An entry without a stack trace
  // makes at() throw.
  static std::vector<Frame> frames(const std::string& line) {
    const std::string trace(parseEntry(line).at("stacktrace").as_string());
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
      const std::size_t end = trace.find('\n', start);
      // For the last piece `end` is npos, and the huge length that results is cut by substr to
      // what is left.
      parts.push_back(trace.substr(start, end - start));
      if (end == std::string::npos) break;
      start = end + 1;
    }
    // An empty trace is caught here as well: it splits into one empty piece, an odd number.
    EXPECT_EQ(parts.size() % 2, 0u) << trace;
    std::vector<Frame> result;
    for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
      EXPECT_TRUE(parts[i + 1].starts_with("\t")) << trace;
      result.push_back({parts[i], parts[i + 1].substr(1)});
    }
    return result;
  }
};

TEST_F(LoggerStack, FirstFrameIsTheLoggingFunction) {
  Logger log(options(true));
  // The number is used twice below, for the entry's caller and for the location of the first
  // frame, so the call must stay on the next line.
  const auto line = std::to_string(__LINE__ + 1);
  log.error("failed", {strField("k", "v")});
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with(R"({"level":"error","ts":1700000000.1234567,"caller":"log/logger_test.cpp:)" +
                                   line + R"(","msg":"failed","k":"v","stacktrace":")"))
      << lines[0];
  const auto trace = frames(lines[0]);
  ASSERT_FALSE(trace.empty());
  // GoogleTest makes a class named suite_test_Test out of a TEST_F, with the body in TestBody.
  // Renaming the suite or the test means changing this text too.
  EXPECT_NE(trace[0].name.find("LoggerStack_FirstFrameIsTheLoggingFunction_Test::TestBody"), std::string::npos)
      << trace[0].name;
  // The file by its path: absolute, or relative to the clone where a build
  // records it so (the release builds).
  EXPECT_TRUE(trace[0].location.ends_with("src/log/logger_test.cpp:" + line)) << trace[0].location;
  // The logger's own frames must be gone from the whole trace, not just from its top. This test's
  // path does not trip the check, as "log/logger_test.cpp" contains neither of the two names.
  for (const auto& frame : trace) {
    EXPECT_FALSE(frame.name.empty());
    EXPECT_EQ(frame.location.find("log/logger.cpp"), std::string::npos) << frame.location;
    EXPECT_EQ(frame.location.find("log/logger.h"), std::string::npos) << frame.location;
    // "path:line", or "?:0" for code without source information
    const std::size_t colon = frame.location.rfind(':');
    // Searched from the end because a path can hold a colon itself, as one with a Windows drive
    // letter does.
    ASSERT_NE(colon, std::string::npos) << frame.location;
    EXPECT_EQ(frame.location.find_first_not_of("0123456789", colon + 1), std::string::npos)
        << frame.location;
  }
}

[[gnu::noinline]] void failInHelper(Logger& log) {
  log.error("from helper");
  asm volatile("");  // keeps the call from being a tail call
}

TEST_F(LoggerStack, FramesRunFromTheLoggingCallOutward) {
  Logger log(options(true));
  failInHelper(log);
  ASSERT_EQ(lines.size(), 1u);
  const auto trace = frames(lines[0]);
  // Both frames are read below, so the test has to stop here when one is missing.
  ASSERT_GE(trace.size(), 2u);
  EXPECT_NE(trace[0].name.find("failInHelper(waymarrow::Logger&)"), std::string::npos) << trace[0].name;
  EXPECT_NE(trace[0].name.find("waymarrow::"), std::string::npos) << trace[0].name;
  EXPECT_NE(trace[1].name.find("LoggerStack_FramesRunFromTheLoggingCallOutward_Test::TestBody"), std::string::npos)
      << trace[1].name;
}

// The call to fatal is this function's last instruction, so its return
// address lies past the function's end.
[[gnu::noinline]] [[noreturn]] void fatalInHelper(Logger& log) { log.fatal("from helper"); }

TEST_F(LoggerStack, FatalAsTheLastCallStillNamesItsCaller) {
  Logger log(options(true));
  EXPECT_THROW(fatalInHelper(log), FatalCalled);
  ASSERT_EQ(lines.size(), 1u);
  const auto trace = frames(lines[0]);
  ASSERT_GE(trace.size(), 2u);
  // The return address lies past the function, so looking it up as it stands could name whatever
  // comes next in memory. The helper's own name shows that the frame is resolved to the call.
  EXPECT_NE(trace[0].name.find("fatalInHelper(waymarrow::Logger&)"), std::string::npos) << trace[0].name;
  EXPECT_NE(trace[1].name.find("LoggerStack_FatalAsTheLastCallStillNamesItsCaller_Test::TestBody"),
            std::string::npos)
      << trace[1].name;
}

TEST_F(LoggerStack, FatalEntryCarriesTheTraceBeforeOnFatalRuns) {
  Logger log(options(true));
  EXPECT_THROW(log.fatal("bye", {intField("code", 1)}), FatalCalled);
  // The hook throws, so nothing that fatal might do after calling it can run. The entry being
  // here, trace included, means it was written before the hook was called.
  ASSERT_EQ(lines.size(), 1u);
  const auto entry = parseEntry(lines[0]);
  EXPECT_EQ(entry.at("level").as_string(), "fatal");
  EXPECT_EQ(entry.at("code").as_int64(), 1);
  const auto trace = frames(lines[0]);
  ASSERT_FALSE(trace.empty());
  EXPECT_NE(trace[0].name.find("LoggerStack_FatalEntryCarriesTheTraceBeforeOnFatalRuns_Test::TestBody"),
            std::string::npos)
      << trace[0].name;
}

// ---------------------------------------------------------------- readable

// The form for a terminal: a line for people, with a clock the test sets.
class LoggerReadable : public CapturingLogger {
 protected:
  // The local time is a fixed answer, whatever second is asked for, and is an hour ahead of UTC,
  // so a line that showed UTC instead would not match. The milliseconds in the line come from the
  // fixture's clock.
  Logger::Options readableOptions(bool stackTraces = false) {
    Logger::Options o = options(stackTraces);
    o.readable = true;
    o.localTime = [this](std::int64_t seconds) -> std::optional<platform::LocalTime> {
      askedSeconds = seconds;
      if (!localKnown) return std::nullopt;
      return platform::LocalTime{2023, 11, 14, 23, 13, 20};  // UTC+1
    };
    return o;
  }
  bool localKnown = true;
  // The hook's answer does not depend on its argument, so the argument is kept here for the tests
  // to check separately.
  std::int64_t askedSeconds = 0;
};

TEST_F(LoggerReadable, OneLineOfLocalTimeLevelMessageAndFields) {
  auto o = readableOptions();
  o.minLevel = LogLevel::Debug;
  Logger log(o);
  // Level words are filled up to five characters, so INFO and WARN have two spaces before the
  // message and DEBUG has one. The .123 is the clock's 123456789 nanoseconds cut to milliseconds.
  const struct {
    LogLevel level;
    std::string_view msg;
    Logger::Fields fields;
    std::string_view line;
  } cases[] = {
      {LogLevel::Info, "Welcome to the Waymarrow!", {strField("api", ":8000")},
       "2023-11-14 23:13:20.123 INFO  Welcome to the Waymarrow! api=:8000\n"},
      {LogLevel::Debug, "m", {}, "2023-11-14 23:13:20.123 DEBUG m\n"},
      // Strings as they are, backslashes and quotes too; integers in full.
      {LogLevel::Warn, "Setting holds a control character: write each backslash in a path as \\\\",
       {strField("key", "saveFolder"), strField("path", R"(C:\Users\"you")"), intField("line", -3),
        strField("empty", "")},
       R"(2023-11-14 23:13:20.123 WARN  Setting holds a control character: write each backslash in a path as \\ key=saveFolder path=C:\Users\"you" line=-3 empty=)"
       "\n"},
      // Control characters escaped, so an entry stays one line and acts on
      // no terminal.
      {LogLevel::Warn, "two\nlines", {strField("name\t", "\x1b]0;title\x07")},
       "2023-11-14 23:13:20.123 WARN  two\\nlines name\\t=\\x1b]0;title\\x07\n"},
  };
  for (const auto& c : cases) {
    lines.clear();
    // Unlike info or warn, log has no default for the place, so it is passed here; the readable
    // line does not show it.
    log.log(c.level, c.msg, c.fields, std::source_location::current());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], c.line);
  }
  EXPECT_EQ(askedSeconds, baseTime / second);
}

TEST_F(LoggerReadable, UtcWhenTheLocalTimeIsUnknown) {
  localKnown = false;
  Logger log(readableOptions());
  now = -1;  // just before the epoch: the second before it, its last millisecond
  log.info("m");
  ASSERT_EQ(lines.size(), 1u);
  // The Z marks the time as UTC; lines in local time carry no mark.
  EXPECT_EQ(lines[0], "1969-12-31 23:59:59.999Z INFO  m\n");
  // The seconds must be rounded down. Plain integer division of -1 by 1000000000 gives 0, which
  // would put the entry in 1970 with a negative rest.
  EXPECT_EQ(askedSeconds, -1);
}

// The readable form also shortens what it shows of a frame: the function's name comes without its
// enclosing namespaces, and the file as directory and name, like the caller of a JSON entry.
TEST_F(LoggerReadable, ErrorsShowOnlyTheServicesOwnFramesBelowTheLine) {
  Logger log(readableOptions(true));
  log.warn("no trace");
  log.error("failed", {errorField("boom")});
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "2023-11-14 23:13:20.123 WARN  no trace\n");
  // Splits the entry into lines without their line feeds. This works because the last line ends in
  // a line feed too, so each turn removes a whole line until nothing is left. The views point into
  // `lines[1]`, which must not change while they are used.
  const std::vector<std::string_view> parts = [&] {
    std::vector<std::string_view> out;
    std::string_view rest = lines[1];
    while (!rest.empty()) {
      const std::size_t end = rest.find('\n');
      out.push_back(rest.substr(0, end));
      rest.remove_prefix(end + 1);
    }
    return out;
  }();
  ASSERT_GE(parts.size(), 2u) << lines[1];
  EXPECT_EQ(parts[0], "2023-11-14 23:13:20.123 ERROR failed error=boom");
  // The first frame is this test; GoogleTest's and the C library's frames
  // are left out.
  EXPECT_TRUE(parts[1].starts_with("    at LoggerReadable_ErrorsShowOnlyTheServicesOwnFramesBelowTheLine_Test::TestBody() (log/logger_test.cpp:"))
      << lines[1];
  for (std::size_t i = 1; i < parts.size(); ++i) {
    EXPECT_TRUE(parts[i].starts_with("    at ")) << parts[i];
    EXPECT_EQ(parts[i].find("testing::"), std::string_view::npos) << parts[i];
  }
}

TEST_F(LoggerReadable, EntryTextIsTheLoggersFormNeitherSampledNorWritten) {
  Logger json(options());
  const auto line = std::to_string(__LINE__ + 1);
  EXPECT_EQ(json.entryText(LogLevel::Warn, "dropped", {intField("dropped", 3)}),
            R"({"level":"warn","ts":1700000000.1234567,"caller":"log/logger_test.cpp:)" + line +
                R"(","msg":"dropped","dropped":3})"
                "\n");
  Logger readable(readableOptions());
  EXPECT_EQ(readable.entryText(LogLevel::Warn, "dropped", {intField("dropped", 3)}),
            "2023-11-14 23:13:20.123 WARN  dropped dropped=3\n");
  EXPECT_TRUE(lines.empty());
  // Not counted either: the first hundred entries of a message are still
  // all written.
  for (int i = 0; i < 200; ++i) (void)json.entryText(LogLevel::Warn, "dropped");
  // Had the 200 calls above been counted, these would be entries 201 to 300 of the window, and
  // just one of them would be written instead of all hundred.
  for (int i = 0; i < 100; ++i) json.warn("dropped");
  EXPECT_EQ(lines.size(), 100u);
}

// Logs an error from a frame of its own, recorded.
[[gnu::noinline]] RecordedEntries recordReadableError(Logger& log) {
  Logger::Recording recording(log);
  log.error("failed", {errorField("boom")});
  // The entries are moved out before the recording ends, and they own their texts, so they stay
  // valid in the caller.
  return recording.take();
}

// A recorded error keeps the readable form's frames of the place it was
// logged from, so its replay is the very line people saw first.
TEST_F(LoggerReadable, ReplayedErrorShowsTheFramesItWasFirstLoggedWith) {
  Logger log(readableOptions(true));
  const RecordedEntries recorded = recordReadableError(log);
  ASSERT_EQ(recorded.size(), 1u);
  // Being recorded does not keep the entry from being written as usual.
  ASSERT_EQ(lines.size(), 1u);
  const std::string original = lines[0];
  EXPECT_TRUE(original.starts_with("2023-11-14 23:13:20.123 ERROR failed error=boom\n    at recordReadableError("))
      << original;
  lines.clear();
  log.replay(recorded);
  ASSERT_EQ(lines.size(), 1u);
  // The clock has not moved, so the fresh time equals the first one and the lines can be compared
  // whole. The frames name recordReadableError although replay was called from here, so they come
  // from the recording.
  EXPECT_EQ(lines[0], original);
}

TEST_F(LoggerReadable, LevelWordInColourFromWarningsUp) {
  auto o = readableOptions();
  o.colour = true;
  Logger log(o);
  const struct {
    LogLevel level;
    std::string_view line;
  } cases[] = {
      {LogLevel::Info, "2023-11-14 23:13:20.123 INFO  m k=v\n"},
      {LogLevel::Warn, "2023-11-14 23:13:20.123 \x1b[33mWARN\x1b[0m  m k=v\n"},
      {LogLevel::Error, "2023-11-14 23:13:20.123 \x1b[31mERROR\x1b[0m m k=v\n"},
  };
  for (const auto& c : cases) {
    lines.clear();
    log.log(c.level, "m", {strField("k", "v")}, std::source_location::current());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], c.line);
  }
  lines.clear();
  EXPECT_THROW(log.fatal("m"), FatalCalled);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "2023-11-14 23:13:20.123 \x1b[31mFATAL\x1b[0m m\n");
}

// Each entry is broken to the width the window has when it is written: the
// message line and its frames alike.
TEST_F(LoggerReadable, LinesBrokenToTheWindowsWidthOfTheMoment) {
  auto o = readableOptions(true);
  std::size_t width = 40;
  int widthReads = 0;
  o.columns = [&] {
    ++widthReads;
    return width;
  };
  Logger log(o);
  log.warn("Could not read settings.json: not valid JSON", {strField("detail", "syntax error")});
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0],
            "2023-11-14 23:13:20.123 WARN  Could not\n"
            "    read settings.json: not valid JSON\n"
            "    detail=syntax error\n");
  EXPECT_EQ(widthReads, 1);
  width = 0;
  log.warn("Could not read settings.json: not valid JSON");
  EXPECT_EQ(lines[1], "2023-11-14 23:13:20.123 WARN  Could not read settings.json: not valid JSON\n");
  width = 30;
  log.error("failed");
  ASSERT_EQ(lines.size(), 3u);
  std::size_t start = 0;
  std::size_t frameLines = 0;
  while (start < lines[2].size()) {
    const std::size_t end = lines[2].find('\n', start);
    EXPECT_LE(end - start, width) << lines[2];
    frameLines += lines[2].compare(start, 6, "    at") == 0;
    start = end + 1;
  }
  EXPECT_GE(frameLines, 1u) << lines[2];
  EXPECT_EQ(widthReads, 3);
}

// A stop the service expects: on a terminal its words alone, with the time
// and no frames, and an entry said by another not at all; in JSON both
// entries as ever, the fatal one with its trace.
TEST_F(LoggerReadable, AnExpectedStopReadsAsItsWordsOnATerminalAndAsItsEntriesInJson) {
  const auto stop = [](Logger& log) {
    log.info("Wrote a settings.json template", {strField("folder", "/home/p")}, notOnTerminal);
    log.fatal("Expected 'settings.json' in same directory. Creating template...", {},
              OnTerminal{"Wrote settings.json in /home/p\tq. Start again."});
  };
  Logger readable(readableOptions(true));
  EXPECT_THROW(stop(readable), FatalCalled);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "2023-11-14 23:13:20.123 Wrote settings.json in /home/p\\tq. Start again.\n");

  lines.clear();
  Logger json(options(true));
  EXPECT_THROW(stop(json), FatalCalled);
  ASSERT_EQ(lines.size(), 2u);
  const boost::json::object info = parseEntry(lines[0]);
  EXPECT_EQ(info.at("msg").as_string(), "Wrote a settings.json template");
  EXPECT_EQ(info.at("folder").as_string(), "/home/p");
  const boost::json::object fatal = parseEntry(lines[1]);
  EXPECT_EQ(fatal.at("level").as_string(), "fatal");
  EXPECT_EQ(fatal.at("msg").as_string(), "Expected 'settings.json' in same directory. Creating template...");
  EXPECT_EQ(fatal.size(), 5u) << lines[1];  // level, ts, caller, msg, stacktrace
  EXPECT_FALSE(fatal.at("stacktrace").as_string().empty());

  // Recorded and replayed, the words stay.
  lines.clear();
  RecordedEntries recorded;
  {
    Logger::Recording recording(readable);
    readable.error("Exiting server", {errorField("bind")}, OnTerminal{"Port taken."});
    recorded = recording.take();
  }
  readable.replay(recorded);
  EXPECT_EQ(lines, (std::vector<std::string>(2, "2023-11-14 23:13:20.123 Port taken.\n")));
}

// ---------------------------------------------------------------- fatal

class LoggerFatal : public CapturingLogger {};

TEST_F(LoggerFatal, EndsEvenWhenTheEntryIsSampledOut) {
  Logger log(options());
  for (int i = 1; i <= 101; ++i) {
    // The 101st entry of the window is not written, but the hook must run all the same: a fatal
    // error may not be survived because it was repeated.
    EXPECT_THROW(log.fatal("bye", {intField("i", i)}), FatalCalled);
  }
  EXPECT_EQ(lines.size(), 100u);
}

TEST(LoggerFatalDeath, ProcessLoggerWritesToStderrAndExitsWithOne) {
  // In this style the child starts the test program anew instead of going on from a fork, in which
  // the threads of the parent would be missing. GoogleTest restores its flags after each test, so
  // each death test sets it again.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // GoogleTest's own simple expressions where the system has no POSIX ones
  // (Windows): \d for a digit, no bracket classes.
#if defined(GTEST_USES_SIMPLE_RE)
  const char* expected =
      R"(\{"level":"fatal","ts":\d+\.?\d*,"caller":"log/logger_test.cpp:\d+","msg":"going down","why":"test","stacktrace":")";
#else
  const char* expected =
      R"(\{"level":"fatal","ts":[0-9.]+,"caller":"log/logger_test.cpp:[0-9]+","msg":"going down","why":"test","stacktrace":")";
#endif
  // This is the process-wide logger with the real clock and place, hence a pattern instead of
  // exact text. It stops at the opening quote of the stack trace, which differs between builds.
  // The child's stderr is caught by GoogleTest and is no terminal, so the JSON form is expected.
  EXPECT_EXIT(logger.fatal("going down", {strField("why", "test")}), ::testing::ExitedWithCode(1),
              expected);
}

// The process ends where it stands: exit handlers (and with them the static
// destructors, which would tear down the logger under the standard streams'
// writer threads) never run, yet the fatal entry is out. A handler that ran
// would end the process with 3.
TEST(LoggerFatalDeath, EndsWithoutRunningExitHandlers) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The handler is registered inside the statement, which runs in the child alone, so the exit of
  // the test program itself is not affected.
  EXPECT_EXIT(
      {
        std::atexit([] { std::_Exit(3); });
        logger.fatal("going down");
      },
      ::testing::ExitedWithCode(1), R"("msg":"going down")");
}

TEST(LoggerFatalDeath, OnFatalThatReturnsStillEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The write hook stays empty and takes its default, so the entry reaches the child's stderr,
  // where the pattern is looked for.
  Logger::Options o;
  o.onFatal = [] {};
  Logger log(o);
  EXPECT_EXIT(log.fatal("bye"), ::testing::ExitedWithCode(1), R"("msg":"bye")");
}

// ---------------------------------------------------------------- failures

class LoggerWriteFailure : public CapturingLogger {};

TEST_F(LoggerWriteFailure, LeavesANoteAndTheNextEntryIsStillTried) {
  auto o = options();
  int calls = 0;
  o.write = [&](std::string_view entry) {
    if (++calls == 1) return platform::SystemError{ENOSPC};
    lines.emplace_back(entry);
    return platform::SystemError{};
  };
  Logger log(o);
  log.info("lost");
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0], "2023-11-14T22:13:20.123Z logger write error: " + platform::SystemError{ENOSPC}.text() + "\n");
  log.info("kept");
  EXPECT_EQ(calls, 2);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(parseEntry(lines[0]).at("msg").as_string(), "kept");
  EXPECT_EQ(notes.size(), 1u);
}

TEST_F(LoggerWriteFailure, NoteTimeIsTruncatedToMilliseconds) {
  auto o = options();
  o.write = [](std::string_view) { return platform::SystemError{EPIPE}; };
  Logger log(o);
  now = 86'400 * second + 5'999'999;
  log.warn("lost");
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0], "1970-01-02T00:00:00.005Z logger write error: " + platform::SystemError{EPIPE}.text() + "\n");
}

// ---------------------------------------------------------------- sinks

class LoggerSink : public CapturingLogger {};

TEST_F(LoggerSink, HearsWhileItLivesAndTheNewestHears) {
  Logger log(options());
  log.info("before");
  {
    Logger::ScopedSink outer(log);
    log.info("outer 1");
    {
      Logger::ScopedSink inner(log);
      log.warn("inner", {intField("n", 1)});
      const std::string heard = inner.text();
      ASSERT_EQ(std::count(heard.begin(), heard.end(), '\n'), 1) << heard;
      // Parsing works only because exactly one entry was heard, which the check above makes sure
      // of.
      EXPECT_EQ(parseEntry(heard).at("msg").as_string(), "inner");
    }
    log.info("outer 2");
    const std::string heard = outer.text();
    EXPECT_NE(heard.find(R"("msg":"outer 1")"), std::string::npos) << heard;
    EXPECT_NE(heard.find(R"("msg":"outer 2")"), std::string::npos) << heard;
    // The newest sink takes the entry alone; it is not passed on to the one around it.
    EXPECT_EQ(heard.find("inner"), std::string::npos) << heard;
  }
  log.info("after");
  // Once both sinks are gone the write hook gets entries again, and none that a sink had taken is
  // written later.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(parseEntry(lines[0]).at("msg").as_string(), "before");
  EXPECT_EQ(parseEntry(lines[1]).at("msg").as_string(), "after");
  EXPECT_TRUE(notes.empty());
}

// ---------------------------------------------------------------- threads

class LoggerConcurrency : public CapturingLogger {};

TEST_F(LoggerConcurrency, ConcurrentEntriesAreWrittenWholeAndOneAtATime) {
  constexpr int threadCount = 8;
  constexpr int perThread = 150;
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  std::mutex collected;
  auto o = options(true);
  o.write = [&](std::string_view entry) {
    if (inside.fetch_add(1) != 0) overlapped = true;
    // Stay a while, so that a second writer would be caught inside.
    std::this_thread::sleep_for(std::chrono::microseconds(20));
    {
      const std::lock_guard<std::mutex> lock(collected);
      lines.emplace_back(entry);
    }
    inside.fetch_sub(1);
    return platform::SystemError{};
  };
  o.clock = [] { return baseTime; };
  Logger log(o);

  std::vector<std::thread> threads;
  for (int t = 0; t < threadCount; ++t) {
    threads.emplace_back([&log, t] {
      const std::string padding(200, static_cast<char>('a' + t));
      for (int i = 0; i < perThread; ++i) {
        // distinct messages, so that sampling keeps every entry
        const std::string msg = "thread " + std::to_string(t) + " entry " + std::to_string(i);
        if (i % 10 == 0) {
          log.error(msg, {strField("pad", padding), intField("i", i)});
        } else {
          log.info(msg, {strField("pad", padding), intField("i", i)});
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();

  EXPECT_FALSE(overlapped);
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(threadCount * perThread));
  std::vector<int> seen(threadCount * perThread, 0);
  for (const auto& line : lines) {
    ASSERT_EQ(line.find('\n'), line.size() - 1) << line;
    const auto entry = parseEntry(line);
    const std::string msg(entry.at("msg").as_string());
    int t = 0;
    int i = 0;
    ASSERT_EQ(std::sscanf(msg.c_str(), "thread %d entry %d", &t, &i), 2) << msg;
    EXPECT_EQ(entry.at("pad").as_string(), std::string(200, static_cast<char>('a' + t)));
    EXPECT_EQ(entry.at("i").as_int64(), i);
    EXPECT_EQ(entry.contains("stacktrace"), i % 10 == 0);
    ++seen[t * perThread + i];
  }
  for (int count : seen) EXPECT_EQ(count, 1);
}

// ---------------------------------------------------------------- record and replay

class LoggerReplay : public CapturingLogger {
 protected:
  // The entry without its time, which a replay gives afresh.
  static boost::json::object withoutTime(const std::string& line) {
    // Objects are equal whatever the order of their members, so a comparison of two results says
    // nothing about order.
    boost::json::object entry = parseEntry(line);
    entry.erase("ts");
    return entry;
  }
};

TEST_F(LoggerReplay, ReplayedEntriesAreTheOriginalsWithAFreshTime) {
  Logger log(options(/*stackTraces=*/true));
  RecordedEntries recorded;
  {
    Logger::Recording recording(log);
    std::string door = "Door ";
    door += "Name";  // a text that is gone before the replay
    log.info("built", {strField("door", door), intField("n", 7), errorField("why")});
    log.debug("below the minimum level");
    log.error("broken", {strField("scene", "x\"y")});
    log.warn("careful");
    recorded = recording.take();
  }
  ASSERT_EQ(recorded.size(), 3u);
  ASSERT_EQ(lines.size(), 3u);
  const std::vector<std::string> originals = lines;
  lines.clear();

  now = baseTime + 5 * second;
  log.replay(recorded);
  // A second replay of the same entries shows that the first one left them as they were.
  log.replay(recorded);
  ASSERT_EQ(lines.size(), 6u);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(withoutTime(lines[i]), withoutTime(originals[i % 3])) << lines[i];
    EXPECT_EQ(parseEntry(lines[i]).at("ts"), boost::json::parse(timestamp(now))) << lines[i];
  }
  // The error entry keeps the stack of the place it was first logged from.
  EXPECT_EQ(parseEntry(lines[1]).at("stacktrace"), parseEntry(originals[1]).at("stacktrace"));
  // Two equal traces could both be useless; this makes sure that the stack really leads to this
  // test.
  EXPECT_NE(std::string(parseEntry(lines[1]).at("stacktrace").as_string()).find("logger_test.cpp"),
            std::string::npos);
}

TEST_F(LoggerReplay, RecordedBeforeSamplingAndReplayedThroughIt) {
  Logger log(options());
  // 150 entries of one message within a second: the first 100 are written.
  for (int i = 0; i < 150; ++i) log.warn("again");
  ASSERT_EQ(lines.size(), 100u);
  RecordedEntries recorded;
  {
    Logger::Recording recording(log);
    log.warn("again");  // the 151st: sampled out, and recorded all the same
    recorded = recording.take();
  }
  EXPECT_EQ(lines.size(), 100u);
  ASSERT_EQ(recorded.size(), 1u);
  // Replays count as entries of that message: the 200th is written.
  for (int i = 152; i <= 200; ++i) log.replay(recorded);
  EXPECT_EQ(lines.size(), 101u);
  // In the next window the replay is among the first hundred again.
  now += second;
  log.replay(recorded);
  EXPECT_EQ(lines.size(), 102u);
}

TEST_F(LoggerReplay, EveryRecordingOfTheThreadAndTheLoggerHearsReplaysToo) {
  Logger log(options());
  Logger other(options());
  Logger::Recording outer(log);
  log.info("outer 1");
  other.info("another logger");
  // Joined at once, so this entry is in `lines` before the next is logged. The recording belongs
  // to the thread that made it and must not hear this one.
  std::thread([&] { log.info("another thread"); }).join();
  {
    Logger::Recording inner(log);
    log.info("inner");
    const RecordedEntries heard = inner.take();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].msg, "inner");
    // take() hands over what was recorded and leaves the recording empty but still listening.
    EXPECT_TRUE(inner.take().empty());
    log.replay(heard);  // a replay is logging too
  }
  log.info("outer 2");
  std::vector<std::string> messages;
  for (const RecordedEntry& entry : outer.take()) messages.push_back(entry.msg);
  // "inner" comes twice: once as it was logged, once from its replay, both while the outer
  // recording was alive.
  EXPECT_EQ(messages, (std::vector<std::string>{"outer 1", "inner", "inner", "outer 2"}));
  // The four entries above, plus the one of the other logger and the one of the other thread,
  // which both write to the same `lines`.
  EXPECT_EQ(lines.size(), 6u);  // recording takes nothing away from the log
}

TEST_F(LoggerReplay, ConcurrentRecordingsAndReplaysKeepToTheirThreads) {
  auto o = options();
  // The fixture's clock counts its calls, unguarded: one for many threads.
  o.clock = [] { return baseTime; };
  Logger log(o);
  constexpr int threadCount = 8;
  constexpr int rounds = 50;
  std::mutex mutex;
  std::vector<std::string> failures;
  std::vector<std::thread> threads;
  for (int t = 0; t < threadCount; ++t) {
    threads.emplace_back([&, t] {
      const std::string msg = "thread " + std::to_string(t);
      for (int r = 0; r < rounds; ++r) {
        Logger::Recording recording(log);
        log.info(msg, {intField("round", r)});
        RecordedEntries heard = recording.take();
        log.replay(heard);
        if (heard.size() != 1 || heard[0].msg != msg ||
            heard[0].fields.at(0) != OwnedLogField{"round", std::int64_t{r}}) {
          const std::lock_guard<std::mutex> lock(mutex);
          failures.push_back(msg + " round " + std::to_string(r));
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_TRUE(failures.empty()) << failures.front();
}

}  // namespace
}  // namespace waymarrow
