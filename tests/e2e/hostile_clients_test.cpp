// End-to-end tests of clients that try to get round the request rules over
// a real socket: a head past the limit in small writes, a body whose length
// cannot be known (with a request hidden behind it), requests without the
// Host that HTTP/1.1 asks for. Each is refused and the connection closed;
// the service goes on serving.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "service_process.h"

namespace {

using namespace waymarrow::e2e;
using namespace std::chrono_literals;

class HostileClientsTest : public DemoServiceTest {
 protected:
  // Sends `text` in writes of `piece` bytes (all at once for 0) and reads
  // what comes back until the service closes the connection.
  static std::string sendAndReadToEnd(const std::string& text, std::size_t piece = 0) {
    Client c;
    EXPECT_TRUE(c.connected());
    c.setReceiveTimeout(5s);
    if (piece == 0) {
      c.send(text);
    } else {
      for (std::size_t at = 0; at < text.size(); at += piece) {
        if (!c.trySend(std::string_view(text).substr(at, piece))) break;  // refused part-way
        std::this_thread::sleep_for(1ms);  // each write a read of its own
      }
    }
    std::string got;
    EXPECT_TRUE(c.readToEnd(got)) << "the connection stayed open";
    return got;
  }
};

TEST_F(HostileClientsTest, HeadLimitDoesNotDependOnHowTheHeadIsCut) {
  // 66,055 bytes in one write once passed where 100-byte writes were refused.
  const std::string base = request("GET", "/nospoiler", "X-Pad: \r\n");
  const std::string over = request("GET", "/nospoiler", "X-Pad: " + std::string(66'055 - base.size(), 'p') + "\r\n");
  const std::string within = request("GET", "/nospoiler", "X-Pad: " + std::string(60'000, 'p') + "\r\n");
  ASSERT_EQ(over.size(), 66'055u);
  for (const std::size_t piece : {0, 100}) {
    SCOPED_TRACE(piece);
    const std::string refused = sendAndReadToEnd(over, piece);
    EXPECT_TRUE(refused.starts_with("HTTP/1.1 431 Request Header Fields Too Large\r\n")) << refused.substr(0, 80);
    const std::string served = sendAndReadToEnd(within + request("GET", "/nospoiler", "Connection: close\r\n"), piece);
    EXPECT_EQ(occurrences(served, "HTTP/1.1 200 OK\r\n"), 2u) << served.substr(0, 80);
  }
}

TEST_F(HostileClientsTest, RequestsWithoutAKnowableFramingOrHostAreRefused) {
  // The request after an unframeable body would have been served as one of
  // its own: a way to slip a request past whatever reads the first.
  const std::string hidden = request("GET", "/spoiler");
  const std::string cases[] = {
      request("GET", "/nospoiler", "Transfer-Encoding: gzip\r\n") + hidden,
      request("GET", "/nospoiler", "Transfer-Encoding: chunked, gzip\r\n") + hidden,
      "GET /nospoiler HTTP/1.1\r\n\r\n" + hidden,
      request("GET", "/nospoiler", "Host: localhost:8000\r\n") + hidden,
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text.substr(0, 80));
    const std::string got = sendAndReadToEnd(text);
    EXPECT_TRUE(got.starts_with("HTTP/1.1 400 Bad Request\r\n")) << got;
    EXPECT_EQ(occurrences(got, "HTTP/1.1 "), 1u);
    EXPECT_NE(got.find("\r\nConnection: close\r\n"), std::string::npos);
  }

  // HTTP/1.0 has no Host to ask for.
  const std::string old = sendAndReadToEnd("GET /nospoiler HTTP/1.0\r\n\r\n");
  EXPECT_TRUE(old.starts_with("HTTP/1.1 200 OK\r\n")) << old;
  EXPECT_TRUE(old.ends_with("\r\n\r\n" + report_));
}

}  // namespace
