#include "http/connection.h"

#include <gtest/gtest.h>

#include <boost/asio/error.hpp>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "log/console.h"
#include "platform/platform.h"
#include "support/scripted_transport.h"

namespace waymarrow {
namespace {

using boost::system::error_code;

using test_support::cut;
using test_support::ScriptedTransport;

std::size_t replyCount(std::string_view written) {
  std::size_t count = 0;
  for (std::size_t at = written.find("HTTP/1.1 "); at != std::string_view::npos;
       at = written.find("HTTP/1.1 ", at + 1))
    ++count;
  return count;
}

class ConnectionTest : public ::testing::Test {
 protected:
  ConnectionTest() {
    shared_.handler = [this](std::string_view method, std::string_view target,
                             std::optional<std::string_view>) {
      served_.push_back(std::string(method) + " " + std::string(target));
      return Reply{.status = 200, .headers = {{"Content-Type", "text/plain"}}, .body = sharedText("ok\n")};
    };
  }

  // Serves the pieces as one connection.
  ScriptedTransport serve(std::vector<std::string> pieces) {
    ScriptedTransport transport(std::move(pieces));
    serveConnection(shared_, transport, "192.0.2.1:4444");
    return transport;
  }

  ConnectionShared shared_;
  std::vector<std::string> served_;
};

const std::string next = "GET /next HTTP/1.1\r\nHost: h\r\n\r\n";

TEST_F(ConnectionTest, BodiesWhoseLengthCannotBeKnownAreRefusedAndNothingAfterThemIsServed) {
  const char* refused[] = {
      "Transfer-Encoding: gzip\r\n",
      "Transfer-Encoding: chunked, gzip\r\n",
      "Transfer-Encoding: chunked\r\nTransfer-Encoding: gzip\r\n",
      "Transfer-Encoding: identity\r\n",
  };
  for (const char* codings : refused) {
    SCOPED_TRACE(codings);
    served_.clear();
    // What follows the head would be taken for a request of its own.
    const ScriptedTransport t = serve(
        {std::string("GET /a HTTP/1.1\r\nHost: h\r\n") + codings + "\r\n" + next});
    EXPECT_TRUE(t.written.starts_with("HTTP/1.1 400 Bad Request\r\n")) << t.written;
    EXPECT_NE(t.written.find("Connection: close\r\n"), std::string::npos);
    EXPECT_EQ(replyCount(t.written), 1u);
    EXPECT_EQ(t.ended, "refused");
    EXPECT_TRUE(served_.empty());
  }

  // Chunked last: the body is read through and the next request served.
  served_.clear();
  const ScriptedTransport t = serve({"GET /a HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: gzip, chunked\r\n\r\n"
                                     "3\r\nabc\r\n0\r\n\r\n" + next});
  EXPECT_EQ(replyCount(t.written), 2u) << t.written;
  EXPECT_EQ(served_, (std::vector<std::string>{"GET /a", "GET /next"}));
}

TEST_F(ConnectionTest, HostIsRequiredOnceOfHttp11AndAtMostOnceOfHttp10) {
  struct Case {
    const char* head;
    bool served;
  };
  const Case cases[] = {
      {"GET /a HTTP/1.1\r\n\r\n", false},
      {"GET /a HTTP/1.1\r\nHost: h\r\nHost: h\r\n\r\n", false},
      {"GET /a HTTP/1.1\r\nHost: a\r\nhost: b\r\n\r\n", false},
      {"GET /a HTTP/1.0\r\nHost: a\r\nHost: b\r\n\r\n", false},
      {"GET /a HTTP/1.1\r\nHost: h\r\n\r\n", true},
      {"GET /a HTTP/1.1\r\nHost:\r\n\r\n", true},  // an empty host is a host
      {"GET /a HTTP/1.0\r\n\r\n", true},
      {"GET /a HTTP/1.0\r\nHost: h\r\n\r\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.head);
    served_.clear();
    const ScriptedTransport t = serve({c.head});
    if (c.served) {
      EXPECT_TRUE(t.written.starts_with("HTTP/1.1 200 OK\r\n")) << t.written;
      EXPECT_EQ(served_.size(), 1u);
    } else {
      EXPECT_TRUE(t.written.starts_with("HTTP/1.1 400 Bad Request\r\n")) << t.written;
      EXPECT_EQ(t.ended, "refused");
      EXPECT_TRUE(served_.empty());
    }
  }
}

// A head of exactly `size` bytes, its last header padded to fit.
std::string headOfSize(std::size_t size) {
  const std::string start = "GET /a HTTP/1.1\r\nHost: h\r\nX-Pad: ";
  const std::string end = "\r\n\r\n";
  return start + std::string(size - start.size() - end.size(), 'p') + end;
}

TEST_F(ConnectionTest, HeadLimitHoldsHoweverTheClientCutsItsWrites) {
  struct Case {
    std::size_t headSize;
    bool served;
  };
  const Case cases[] = {
      {requestHeadLimit, true},
      {requestHeadLimit + 1, false},
      {66'055, false},
  };
  for (const Case& c : cases) {
    for (const std::size_t piece : {0, 100, 1, 16 * 1024 + 3}) {
      SCOPED_TRACE(std::to_string(c.headSize) + " bytes in pieces of " + std::to_string(piece));
      served_.clear();
      const ScriptedTransport t = serve(cut(headOfSize(c.headSize) + next, piece));
      if (c.served) {
        EXPECT_EQ(served_, (std::vector<std::string>{"GET /a", "GET /next"}));
      } else {
        EXPECT_TRUE(t.written.starts_with("HTTP/1.1 431 Request Header Fields Too Large\r\n"))
            << t.written.substr(0, 100);
        EXPECT_EQ(replyCount(t.written), 1u);
        EXPECT_TRUE(served_.empty());
      }
    }
  }
}

TEST_F(ConnectionTest, BodiesAreReadInSmallPiecesAndDropped) {
  // A megabyte of body sent at once is still read a piece at a time.
  const std::string body(requestBodyLimit, 'b');
  std::string chunked;
  for (int i = 0; i < 16; ++i) chunked += "10000\r\n" + std::string(65536, 'c') + "\r\n";
  const std::string requests[] = {
      "GET /a HTTP/1.1\r\nHost: h\r\nContent-Length: 1048576\r\n\r\n" + body,
      "GET /a HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked + "0\r\n\r\n",
  };
  for (const std::string& request : requests) {
    served_.clear();
    const ScriptedTransport t = serve({request + next});
    EXPECT_EQ(served_, (std::vector<std::string>{"GET /a", "GET /next"}));
    EXPECT_LE(t.largestRead, 64u * 1024);
  }
}

TEST_F(ConnectionTest, ChunkLinesThatNeverEndAreRefused) {
  // A chunk extension is kept until its line ends: it may be no longer than
  // a head.
  const std::string head = "GET /a HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n";
  const ScriptedTransport t = serve(cut(head + "1;" + std::string(1 << 20, 'e'), 4096));
  EXPECT_TRUE(t.written.starts_with("HTTP/1.1 400 Bad Request\r\n")) << t.written.substr(0, 100);
  EXPECT_TRUE(served_.empty());
}

TEST_F(ConnectionTest, FailureBelowTheHandlerEndsOnlyTheConnectionWithANote) {
  ScriptedTransport transport({"GET /a HTTP/1.1\r\nHost: h\r\n\r\n"});
  transport.throwOnRead = true;
  testing::internal::CaptureStdout();
  serveConnection(shared_, transport, "192.0.2.1:4444");  // noexcept: no terminate
  // Stdout's lines are written by a thread of their own.
  ASSERT_TRUE(console::flushStdout(std::chrono::steady_clock::now() + std::chrono::seconds(10)));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(transport.ended, "dropped");
  EXPECT_EQ(out, "waymarrow: http: error serving 192.0.2.1:4444: std::bad_alloc\n");
}

TEST_F(ConnectionTest, AFailingReaderEndsTheConnectionWithANoteUnlessItWasNotedAlready) {
  for (const bool noted : {false, true}) {
    SCOPED_TRACE(noted);
    shared_.handler = [noted](std::string_view, std::string_view, std::optional<std::string_view>) -> Reply {
      platform::IoError failure("read", "/share/Slot_0.tunic", platform::driveNotAnsweringError);
      if (noted) failure.markAlreadyNoted();
      throw failure;
    };
    testing::internal::CaptureStdout();
    const ScriptedTransport transport = serve({"GET /nospoiler HTTP/1.1\r\nHost: h\r\n\r\n" + next});
    ASSERT_TRUE(console::flushStdout(std::chrono::steady_clock::now() + std::chrono::seconds(10)));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(transport.written, "");
    EXPECT_EQ(out.empty(), noted) << out;
    if (!noted) {
      EXPECT_TRUE(out.starts_with(
          "waymarrow: http: panic serving 192.0.2.1:4444: read /share/Slot_0.tunic: the drive is not answering"))
          << out;
    }
  }
}

// The listener may end a connection while it says it waits idle, so it says
// so only while it waits for a request of which nothing has come, and never
// while it ends, however it ends.
TEST_F(ConnectionTest, IdleOnlyWhileWaitingForARequestAndNeverWhenEnding) {
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    bool throwOnRead;
    int idleWaits;
  };
  const Case cases[] = {
      {"two requests, then the end", {next, next}, false, 3},
      {"two pipelined in one read", {next + next}, false, 2},
      {"a request in pieces", cut(next, 5), false, 2},
      {"blank lines first", {"\r\n", "\r\n", next}, false, 4},
      {"refused", {"GET / HTTP/1.1\r\n\r\n"}, false, 1},
      {"a read that throws", {next}, true, 1},
      {"nothing at all", {}, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedTransport t(c.pieces);
    t.throwOnRead = c.throwOnRead;
    testing::internal::CaptureStdout();
    serveConnection(shared_, t, "192.0.2.1:4444");
    ASSERT_TRUE(console::flushStdout(std::chrono::steady_clock::now() + std::chrono::seconds(10)));
    (void)testing::internal::GetCapturedStdout();
    EXPECT_EQ(t.idleWaits, c.idleWaits);
    EXPECT_FALSE(t.idle);
    EXPECT_FALSE(t.endedWhileIdle) << t.ended;
    EXPECT_GT(t.endings, 0);
  }
}

// The reply text with its Date taken out.
std::string withoutDate(std::string text) {
  for (std::size_t at = text.find("Date: "); at != std::string::npos; at = text.find("Date: ", at + 1))
    text.erase(at + 6, text.find("\r\n", at) - at - 6);
  return text;
}

TEST_F(ConnectionTest, WholeRequestsGetTheSameRepliesHoweverCut) {
  const std::string inputs[] = {
      "GET /a HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabc" + next +
          "GET /b HTTP/1.1\r\nHost: x\r\nBad Name: 1\r\n\r\n" + next,
      "GET /a HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n2;e=f\r\nab\r\n0\r\n\r\n" +
          next + "GET /c HTTP/1.0\r\n\r\n" + next,
  };
  for (const std::string& input : inputs) {
    SCOPED_TRACE(input);
    const ScriptedTransport whole = serve({input});
    for (const std::size_t piece : {1, 7, 18}) {
      SCOPED_TRACE(piece);
      const ScriptedTransport t = serve(cut(input, piece));
      EXPECT_EQ(withoutDate(t.written), withoutDate(whole.written));
      EXPECT_EQ(t.ended, whole.ended);
    }
  }
}

TEST_F(ConnectionTest, BytesThatCannotStartARequestAreRefusedAtOnce) {
  // A TLS hello (a browser trying https:// on the port): 400 without waiting
  // for a head that will never end, however it arrives.
  const std::string hello("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11);
  for (const std::size_t piece : {0, 1, 4}) {
    SCOPED_TRACE(piece);
    // The script ends in the middle, as a client waiting for an answer would.
    ScriptedTransport t = serve(cut(hello, piece));
    EXPECT_TRUE(t.written.starts_with("HTTP/1.1 400 Bad Request\r\n")) << t.written;
  }
}

}  // namespace
}  // namespace waymarrow
