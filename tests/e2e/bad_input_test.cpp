// End-to-end tests of requests that are not what a tracker sends: broken
// request lines and line ends, oversized heads, request bodies, odd percent
// escapes, long pipelines and clients that vanish mid-reply. After each the
// service must still serve a fresh connection.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "service_process.h"

namespace {

using namespace waymarrow::e2e;
using namespace std::chrono_literals;

const std::string notFound = "{\"message\":\"Not Found\"}\n";

class BadInputTest : public DemoServiceTest {
 protected:
  void TearDown() override {
    DemoServiceTest::TearDown();
    // None of these requests reaches a reader that fails.
    EXPECT_EQ(service_.out().find("panic"), std::string::npos) << service_.out();
  }

  fs::path spoilerLog() const { return dir_.path() / "Spoiler.log"; }

  // A new connection still gets the report, and the process still runs.
  void expectStillServing() {
    ASSERT_TRUE(service_.running());
    const std::optional<Response> r = exchange(request("GET", "/nospoiler"));
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(r->body, report_);
  }

  // Sends `text` on a new connection and expects `statusLine`, then the end
  // of the stream, then a service that serves the next connection. With
  // `pause`, the last byte goes out that much later, so the service reads it
  // on its own.
  void expectRejected(const std::string& text, const std::string& statusLine,
                      std::chrono::milliseconds pause = {}) {
    Client c;
    ASSERT_TRUE(c.connected());
    // A hang shows as a time-out, well before the test's own limit.
    c.setReceiveTimeout(3s);
    if (pause.count() > 0 && text.size() > 1) {
      c.send(text.substr(0, text.size() - 1));
      std::this_thread::sleep_for(pause);
      c.send(text.substr(text.size() - 1));
    } else {
      c.send(text);
    }
    Response r;
    ASSERT_EQ(c.readReply(r), ReadOutcome::Reply);
    EXPECT_EQ(r.statusLine, statusLine);
    EXPECT_EQ(r.header("Connection"), "close");
    EXPECT_EQ(r.header("Content-Type"), "text/plain; charset=utf-8");
    std::string rest;
    EXPECT_TRUE(c.readToEnd(rest));
    EXPECT_EQ(rest, "");
    expectStillServing();
  }
};

TEST_F(BadInputTest, GarbageRequestLinesGet400AndClose) {
  const std::string cases[] = {
      "GARBAGE\r\n\r\n",
      "GET\r\n\r\n",
      "GET /nospoiler\r\n\r\n",
      "GET  /nospoiler HTTP/1.1\r\n\r\n",
      "GET /nospoiler  HTTP/1.1\r\n\r\n",
      " GET /nospoiler HTTP/1.1\r\n\r\n",
      "GET\t/nospoiler HTTP/1.1\r\n\r\n",
      "GET /no spoiler HTTP/1.1\r\n\r\n",
      "GET /nospoiler http/1.1\r\n\r\n",
      "GET /nospoiler HTTP/1.2\r\n\r\n",
      "GET /nospoiler HTTP/2.0\r\n\r\n",
      "GET /nospoiler HTTP/1.1 extra\r\n\r\n",
      "GET /\x7f HTTP/1.1\r\n\r\n",
      std::string("\x00\x01\x02\xff\r\n\r\n", 8),
      std::string("GET /nospoiler HTTP/1.1\r\nX\0: y\r\n\r\n", 33),
      std::string("GET /nospoiler HTTP/1.1\r\nX: y\0z\r\n\r\n", 34),
      "GET /nospoiler HTTP/1.1\r\n: no name\r\n\r\n",
      "GET /nospoiler HTTP/1.1\r\n Folded: first\r\n\r\n",
      "GET /nospoiler HTTP/1.1\r\nContent-Length: -1\r\n\r\n",
      "GET /nospoiler HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n",
      "GET /nospoiler HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab",
      "GET /nospoiler HTTP/1.1\r\nTransfer-Encoding: chunked\r\nContent-Length: 3\r\n\r\n0\r\n\r\n",
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(testing::PrintToString(text));
    expectRejected(text, "HTTP/1.1 400 Bad Request");
  }
}

// Line ends must be CR LF. A bare line feed anywhere in the head is refused
// at once, also where the parser alone would wait for one more byte (the
// line feed of the blank line, or a request line sent by itself as echo
// would send it).
TEST_F(BadInputTest, BareLineFeedsGet400AndClose) {
  const std::string cases[] = {
      "GET /nospoiler HTTP/1.1\nHost: localhost\n\n",
      "GET /nospoiler HTTP/1.1\r\nHost: localhost\n\n",
      "GET /nospoiler HTTP/1.1\r\nHost: localhost\r\n\n",
      "GET /nospoiler HTTP/1.1\r\n\n",
      "GET /nospoiler HTTP/1.1\n",
      "GET /nospoiler\n",
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(testing::PrintToString(text));
    expectRejected(text, "HTTP/1.1 400 Bad Request");
    // The same with the last line feed coming on its own.
    expectRejected(text, "HTTP/1.1 400 Bad Request", 50ms);
  }
}

TEST_F(BadInputTest, OversizedHeadsGet431AndClose) {
  std::string manyHeaders;
  for (int i = 0; i < 2000; ++i) manyHeaders += "X-Filler-" + std::to_string(i) + ": abcdefghijklmnopqrstuvwxyz\r\n";
  const std::string cases[] = {
      request("GET", "/nospoiler", "X-Long: " + std::string(70000, 'a') + "\r\n"),
      request("GET", "/nospoiler", manyHeaders),
      request("GET", "/nospoiler?" + std::string(70000, 'q')),
      // No end of the head in sight: refused once the limit is passed.
      "GET /nospoiler HTTP/1.1\r\nX-Endless: " + std::string(100000, 'b'),
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text.substr(0, 40));
    expectRejected(text, "HTTP/1.1 431 Request Header Fields Too Large");
  }
}

// A GET may carry a body: up to the limit it is read and passed over, and the
// connection goes on with the next request; past it the request is refused.
TEST_F(BadInputTest, RequestBodiesUpToTheLimitAreSkippedBeyondItRefused) {
  const std::string justUnder(1024 * 1024, 'u');
  std::string chunked;
  for (int i = 0; i < 16; ++i) chunked += "10000\r\n" + std::string(65536, 'c') + "\r\n";
  const std::pair<std::string, std::string> accepted[] = {
      {"length", request("GET", "/nospoiler", "Content-Length: 1048576\r\n") + justUnder},
      {"chunked", request("GET", "/nospoiler", "Transfer-Encoding: chunked\r\n") +
                      "5\r\nhello\r\n3;ext=1\r\nabc\r\n0\r\nTrailer: x\r\n\r\n"},
      {"chunked to the limit",
       request("GET", "/nospoiler", "Transfer-Encoding: chunked\r\n") + chunked + "0\r\n\r\n"},
      {"continue", request("GET", "/nospoiler",
                           "Expect: 100-continue\r\nContent-Length: 2\r\n") + "ab"},
  };
  for (const auto& [name, text] : accepted) {
    SCOPED_TRACE(name);
    Client c;
    ASSERT_TRUE(c.connected());
    c.setReceiveTimeout(5s);
    ASSERT_TRUE(c.trySend(text));
    Response r;
    ASSERT_EQ(c.readReply(r), ReadOutcome::Reply);
    if (r.statusLine == "HTTP/1.1 100 Continue") {
      ASSERT_EQ(c.readReply(r), ReadOutcome::Reply);
    }
    EXPECT_EQ(r.statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(r.body, report_);
    // The body was consumed whole: the next request on the connection is
    // read from where it ends.
    c.send(request("GET", "/x"));
    ASSERT_EQ(c.readReply(r), ReadOutcome::Reply);
    EXPECT_EQ(r.statusLine, "HTTP/1.1 404 Not Found");
    EXPECT_EQ(r.body, notFound);
  }

  std::string overChunked = chunked + "1\r\nz\r\n0\r\n\r\n";
  const std::pair<std::string, std::string> refused[] = {
      {"length", request("GET", "/nospoiler", "Content-Length: 2097152\r\n") +
                     std::string(2097152, 'o')},
      {"chunked", request("GET", "/nospoiler", "Transfer-Encoding: chunked\r\n") + overChunked},
      {"one huge chunk", request("GET", "/nospoiler", "Transfer-Encoding: chunked\r\n") +
                             "200000\r\n" + std::string(4096, 'h')},
  };
  for (const auto& [name, text] : refused) {
    SCOPED_TRACE(name);
    Client c;
    ASSERT_TRUE(c.connected());
    c.setReceiveTimeout(5s);
    // The whole body goes out from a thread of its own, as a client that
    // does not wait for an answer would send it; the service refuses before
    // reading it all, so the send may fail part-way.
    std::thread sender([&c, &text] { (void)c.trySend(text); });
    Response r;
    const ReadOutcome outcome = c.readReply(r);
    sender.join();
    ASSERT_EQ(outcome, ReadOutcome::Reply);
    EXPECT_EQ(r.statusLine, "HTTP/1.1 413 Payload Too Large");
    EXPECT_EQ(r.header("Connection"), "close");
    expectStillServing();
  }

  const std::string badChunks[] = {
      request("GET", "/nospoiler", "Transfer-Encoding: chunked\r\n") + "zz\r\n\r\n",
      request("GET", "/nospoiler", "Transfer-Encoding: chunked\r\n") + "ffffffffffffffffff\r\n",
      request("GET", "/nospoiler", "Transfer-Encoding: chunked\r\n") + "5\r\nhelloXX0\r\n\r\n",
  };
  for (const std::string& text : badChunks) {
    SCOPED_TRACE(testing::PrintToString(text.substr(text.find("\r\n\r\n"))));
    expectRejected(text, "HTTP/1.1 400 Bad Request");
  }
}

TEST_F(BadInputTest, MalformedPercentEscapes) {
  // The path is matched as sent: a malformed escape makes another path.
  for (const char* target : {"/nospoiler%zz", "/nospoiler%", "/nospoiler%2", "/%", "/%%",
                             "/%zz/nospoiler", "/spoiler%00", "/%6Eospoiler"}) {
    SCOPED_TRACE(target);
    const std::optional<Response> r = exchange(request("GET", target));
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->statusLine, "HTTP/1.1 404 Not Found");
    EXPECT_EQ(r->body, notFound);
  }
  // In the query a malformed pair spoils only itself.
  for (const char* query : {"a=%zz&pretty", "%&pretty", "pretty&b=%", "%zz=%zz&pretty=1",
                            "a=%2&p%72etty", "%%%&pretty&%%%", "pretty=%zz"}) {
    SCOPED_TRACE(query);
    const std::optional<Response> r =
        exchange(request("GET", std::string("/nospoiler?") + query));
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->statusLine, "HTTP/1.1 200 OK");
    EXPECT_TRUE(r->body.starts_with("{\n  \"Debug\": {\n")) << r->body.substr(0, 40);
    EXPECT_EQ(boost::json::parse(r->body), boost::json::parse(report_));
  }
  for (const char* query : {"%zz", "%", "pretty%zz", "pre%zztty", "%zzpretty", "a=%zz"}) {
    SCOPED_TRACE(query);
    const std::optional<Response> r =
        exchange(request("GET", std::string("/nospoiler?") + query));
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(r->body, report_);
  }
  expectStillServing();
}

TEST_F(BadInputTest, HundredPipelinedRequestsAnsweredInOrder) {
  const std::optional<Response> spoiler = exchange(request("GET", "/spoiler"));
  ASSERT_TRUE(spoiler.has_value());
  struct Kind {
    std::string request;
    std::string statusLine;
    std::string body;
  };
  const Kind kinds[] = {
      {request("GET", "/nospoiler"), "HTTP/1.1 200 OK", report_},
      {request("GET", "/x"), "HTTP/1.1 404 Not Found", notFound},
      {request("GET", "/spoiler"), "HTTP/1.1 200 OK", spoiler->body},
      {request("OPTIONS", "/spoiler"), "HTTP/1.1 204 No Content", ""},
      {request("POST", "/nospoiler", "Content-Length: 3\r\n") + "abc", "HTTP/1.1 405 Method Not Allowed",
       "{\"message\":\"Method Not Allowed\"}\n"},
      {request("HEAD", "/nospoiler"), "HTTP/1.1 405 Method Not Allowed", ""},
      {request("GET", "/x?pretty"), "HTTP/1.1 404 Not Found", "{\n  \"message\": \"Not Found\"\n}\n"},
  };
  constexpr int count = 100;
  std::string all;
  for (int i = 0; i < count; ++i) all += kinds[i % std::size(kinds)].request;
  Client c;
  ASSERT_TRUE(c.connected());
  c.setReceiveTimeout(5s);
  c.send(all);  // one write: the service finds them all in its buffer
  for (int i = 0; i < count; ++i) {
    SCOPED_TRACE(i);
    const Kind& kind = kinds[i % std::size(kinds)];
    Response r;
    ASSERT_EQ(c.readReply(r), ReadOutcome::Reply);
    EXPECT_EQ(r.statusLine, kind.statusLine);
    EXPECT_EQ(r.body, kind.body);
  }
  // Nothing more than the hundred replies, and the connection stays open.
  c.send(request("GET", "/y"));
  Response r;
  ASSERT_EQ(c.readReply(r), ReadOutcome::Reply);
  EXPECT_EQ(r.statusLine, "HTTP/1.1 404 Not Found");
  expectStillServing();
}

// Clients that take a few bytes of a long reply and then reset the
// connection: the write fails, nothing is noted, the service goes on.
TEST_F(BadInputTest, ClientsResettingMidReply) {
  // Many checks make a report of well over a megabyte, more than the socket
  // buffers of a client that stops reading take, so the reset comes while
  // the reply is being written.
  std::string log = readFile(spoilerLog());
  for (int i = 0; i < 40000; ++i) {
    char line[96];
    std::snprintf(line, sizeof line, "    x Overworld - [Far] Check number %d: Money x%d\n", i, i);
    log += line;
  }
  writeFile(spoilerLog(), log);
  const std::optional<Response> whole = exchange(request("GET", "/spoiler?pretty"));
  ASSERT_TRUE(whole.has_value());
  ASSERT_EQ(whole->statusLine, "HTTP/1.1 200 OK");
  ASSERT_GT(whole->body.size(), 1'000'000u);

  // The threads of an idle service (a sanitizer may add one of its own).
  const std::size_t idleThreads = service_.settled().threads;
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE(i);
    Client c;
    ASSERT_TRUE(c.connected());
    c.send(request("GET", "/spoiler?pretty"));
    EXPECT_GT(c.receiveSome(100), 0u);
    c.closeWithReset();
  }
  // Also some that reset before anything arrived.
  for (int i = 0; i < 10; ++i) {
    Client c;
    ASSERT_TRUE(c.connected());
    c.send(request("GET", i % 2 == 0 ? "/spoiler" : "/nospoiler"));
    c.closeWithReset();
  }
  // Every connection thread notices its client is gone and ends.
  EXPECT_TRUE(Service::eventually([&] { return service_.threadCount() <= idleThreads; }, 60s))
      << service_.threadCount() << " threads, " << idleThreads << " when idle";
  const std::optional<Response> again = exchange(request("GET", "/spoiler?pretty"));
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->body, whole->body);
  expectStillServing();
  EXPECT_EQ(service_.out().find("error writing reply"), std::string::npos) << service_.out();
  // Nothing in the structured log but the welcome entry (the demo data
  // gives the readers nothing to warn about).
  EXPECT_EQ(lines(service_.err()).size(), 1u) << service_.err().substr(0, 2000);
}

}  // namespace
