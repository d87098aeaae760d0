#include "log/stack_trace.h"

#include <algorithm>
#include <source_location>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "support/temp_dir.h"

namespace waymarrow {
namespace {

std::vector<std::string> names(const std::vector<ResolvedFrame>& frames) {
  std::vector<std::string> out;
  for (const ResolvedFrame& frame : frames) out.push_back(frame.name);
  return out;
}

// The 3 counts down from this line to the readWholeFile call in openMissing, past the comment and
// the signature. A line added or removed between them makes the comparison with reader->line fail.
const std::uint_least32_t openLine = std::source_location::current().line() + 3;
// Stands for a reader: opens a file that is not there.
[[gnu::noinline]] void openMissing(const std::string& path) {
  (void)platform::readWholeFile(path);
}

TEST(StackTrace, FailureNamesTheCodeThatRaisedItNotWhereItWasCaught) {
  const test_support::TempDir dir("trace");
  try {
    openMissing((dir.path() / "missing.log").string());
    FAIL() << "opened a missing file";
  } catch (const platform::IoError& failure) {
    const std::vector<ResolvedFrame> frames = raisedStackFrames(failure.raisedAt());
    ASSERT_FALSE(frames.empty());
    // The system call's own wrapper first, then the function that called it,
    // at the line of the call.
    EXPECT_NE(frames[0].name.find("OpenedFile"), std::string::npos) << frames[0].name;
    const auto reader = std::find_if(frames.begin(), frames.end(), [](const ResolvedFrame& f) {
      return f.name.find("openMissing") != std::string::npos;
    });
    ASSERT_NE(reader, frames.end()) << testing::PrintToString(names(frames));
    EXPECT_TRUE(reader->file.ends_with("log/stack_trace_test.cpp")) << reader->file;
    EXPECT_EQ(reader->line, openLine);
    // This test's body comes after it: the catch site is not where the
    // trace starts.
    EXPECT_NE(std::find_if(reader, frames.end(),
                           [](const ResolvedFrame& f) { return f.name.find("TestBody") != std::string::npos; }),
              frames.end());
    // While it is handled, that is the trace a note on it gets.
    EXPECT_EQ(names(handledFailureFrames()), names(frames));
  }
}

TEST(StackTrace, FailureWithoutItsOwnTraceGetsTheHandlersStack) {
  try {
    throw std::runtime_error("no trace of its own");
  } catch (const std::exception&) {
    // A runtime_error is no IoError, so the rethrow inside ends in the catch-all and
    // callerStackFrames() supplies the trace. Its first frame after the logger's own is this
    // test's body, whose class name contains the test's name.
    const std::vector<ResolvedFrame> frames = handledFailureFrames();
    ASSERT_FALSE(frames.empty());
    EXPECT_NE(frames[0].name.find("FailureWithoutItsOwnTraceGetsTheHandlersStack"), std::string::npos)
        << frames[0].name;
  }
}

// A path of the service's own sources, as the debug information names them.
std::string ownFile(const std::string& relative) {
  std::string here = std::source_location::current().file_name();
  // Cuts this file's own relative path off the end, so "/w/src/log/stack_trace_test.cpp" leaves
  // "/w/src/". That equals sourceRoot() only while both files are compiled under the same path
  // prefix.
  return here.substr(0, here.size() - std::string("log/stack_trace_test.cpp").size()) + relative;
}

TEST(StackTrace, ForPeopleOnlyTheServicesOwnFramesWithShortNames) {
  const std::vector<ResolvedFrame> frames = {
      {"waymarrow::platform::ReadOnlyFile::ReadOnlyFile(std::__cxx11::basic_string<char, "
       "std::char_traits<char>, std::allocator<char> > const&) [clone .cold]",
       ownFile("platform/platform_posix.cpp"), 146},
      {"waymarrow::readSpoilerLog(std::string const&, waymarrow::Save&)", ownFile("readers/spoiler_log.cpp"),
       178},
      {"std::_Function_handler<waymarrow::Save (), waymarrow::makeRoutes(waymarrow::Settings const&)::"
       "{lambda()#1}>::_M_invoke(std::_Any_data const&)",
       "/usr/include/c++/12/bits/std_function.h", 291},
      {"waymarrow::makeRoutes(waymarrow::Settings const&)::{lambda()#1}::operator()() const",
       ownFile("routes/routes.cpp"), 40},
      {"waymarrow::(anonymous namespace)::serveConnection(waymarrow::(anonymous namespace)::Server&, "
       "boost::asio::basic_stream_socket<boost::asio::ip::tcp, boost::asio::any_io_executor>)",
       ownFile("http/server.cpp"), 321},
      {"", "", 0},
      {"start_thread", "./nptl/pthread_create.c", 442},
  };
  // The library, empty and thread start-up frames vanish because their paths lie outside the
  // source root. In the rest, text is kept only at parenthesis depth 0, so
  // "readSpoilerLog(std::string const&, waymarrow::Save&)" becomes "readSpoilerLog()".
  EXPECT_EQ(ownFramesText(frames),
            "    at platform::ReadOnlyFile::ReadOnlyFile() (platform/platform_posix.cpp:146)\n"
            "    at readSpoilerLog() (readers/spoiler_log.cpp:178)\n"
            "    at makeRoutes()::{lambda()#1}::operator()() const (routes/routes.cpp:40)\n"
            "    at serveConnection() (http/server.cpp:321)\n");
  EXPECT_EQ(ownFramesText({}), "");

  EXPECT_EQ(ownSourcePath(ownFile("readers/save.cpp")), "readers/save.cpp");
  EXPECT_EQ(ownSourcePath("/usr/include/boost/asio/read.hpp"), "");
  EXPECT_EQ(ownSourcePath(""), "");
}

TEST(StackTrace, TextFormOfFramesIsNameThenTabbedFileAndLine) {
  const std::vector<ResolvedFrame> frames = {{"f()", "/src/a.cpp", 3}, {"", "", 0}, {"g", "b.cpp", 9}};
  // The line feed goes between frames, so none ends the text.
  EXPECT_EQ(stackTraceText(frames), "f()\n\t/src/a.cpp:3\n?\n\t?:0\ng\n\tb.cpp:9");
}

}  // namespace
}  // namespace waymarrow
