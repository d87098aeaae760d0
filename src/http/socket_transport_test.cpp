#include "http/socket_transport.h"

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "platform/platform.h"

namespace waymarrow {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

// Real loopback connections served with short time-outs, the client side
// played by the test.
class SocketConnectionTest : public ::testing::Test {
 protected:
  SocketConnectionTest() : acceptor_(io_, tcp::endpoint(asio::ip::address_v4::loopback(), 0)) {
    shared_.timeouts = {.firstRequest = 300ms, .request = 300ms, .write = 300ms, .idle = 600ms};
    shared_.handler = [this](std::string_view, std::string_view target, std::optional<std::string_view>) {
      Reply reply{.status = 200, .headers = {{"Content-Type", "text/plain"}}};
      reply.body = target == "/big" ? SharedText{bigBody_, *bigBody_} : sharedText("ok\n");
      return reply;
    };
  }

  // Connects a client and serves the connection on a thread of its own;
  // the future is ready once the connection has ended.
  // With a table, the connection is admitted to it first (and must be).
  std::future<void> connect(tcp::socket& client, ConnectionTable* table = nullptr) {
    client.connect(acceptor_.local_endpoint());
    tcp::socket server(io_);
    acceptor_.accept(server);
    ConnectionTable::Ticket ticket;
    if (table != nullptr) {
      ConnectionTable::Admission admission =
          table->admit(server.remote_endpoint().address(), server.native_handle());
      EXPECT_TRUE(admission.admitted);
      ticket = std::move(admission.ticket);
    }
    return std::async(std::launch::async,
                      [this, s = std::move(server), t = std::move(ticket)]() mutable {
                        SocketTransport transport(std::move(s), std::move(t));
                        serveConnection(shared_, transport, transport.clientText());
                      });
  }

  // Reads until the stream ends: what the client got before the service
  // closed the connection.
  static std::string readToEnd(tcp::socket& client) {
    std::string got;
    boost::system::error_code ec;
    asio::read(client, asio::dynamic_buffer(got), ec);
    return got;
  }

  static bool endsWithin(std::future<void>& served, std::chrono::seconds limit) {
    return served.wait_for(limit) == std::future_status::ready;
  }

  const std::shared_ptr<const std::string> bigBody_ =
      std::make_shared<const std::string>(64 << 20, 'x');
  asio::io_context io_;
  tcp::acceptor acceptor_;
  ConnectionShared shared_;
};

const std::string get = "GET /a HTTP/1.1\r\nHost: h\r\n\r\n";

TEST_F(SocketConnectionTest, ClientsThatStallAreDroppedWithoutAReply) {
  struct Case {
    const char* name;
    std::string sent;  // then silence
  };
  const Case cases[] = {
      {"silent from the start", ""},
      {"half a request line", "GET /a HT"},
      {"head without its blank line", "GET /a HTTP/1.1\r\nHost: h\r\n"},
      {"body short of its length", "GET /a HTTP/1.1\r\nHost: h\r\nContent-Length: 10\r\n\r\nabc"},
      {"idle after a reply", get},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tcp::socket client(io_);
    std::future<void> served = connect(client);
    asio::write(client, asio::buffer(c.sent));
    ASSERT_TRUE(endsWithin(served, 10s));
    const std::string got = readToEnd(client);
    if (c.sent == get) {
      EXPECT_TRUE(got.starts_with("HTTP/1.1 200 OK\r\n")) << got;
    } else {
      EXPECT_EQ(got, "");
    }
  }
}

TEST_F(SocketConnectionTest, AHeadSentByteByByteMustStillEndInTime) {
  // Each byte comes well within the time-out, but the head as a whole does
  // not: the head's time counts from its first byte.
  tcp::socket client(io_);
  std::future<void> served = connect(client);
  const std::string head = "GET /a HTTP/1.1\r\nHost: h\r\nX-Slow: " + std::string(100, 's');
  std::size_t sent = 0;
  boost::system::error_code ec;
  while (served.wait_for(50ms) != std::future_status::ready && sent < head.size()) {
    asio::write(client, asio::buffer(head.data() + sent, 1), ec);
    ++sent;
  }
  ASSERT_TRUE(endsWithin(served, 10s));
  EXPECT_LT(sent, head.size());  // dropped before the head could have ended
  EXPECT_EQ(readToEnd(client), "");
}

TEST_F(SocketConnectionTest, KeptAliveConnectionsServeRequestsWithinTheIdleTime) {
  // Three requests, each after a pause longer than a new connection's wait
  // but far shorter than a kept-alive one's, so that a late wake-up on a
  // busy machine cannot pass the idle time.
  shared_.timeouts.idle = 10s;
  tcp::socket client(io_);
  std::future<void> served = connect(client);
  for (int i = 0; i < 3; ++i) {
    if (i > 0) std::this_thread::sleep_for(400ms);
    asio::write(client, asio::buffer(get));
    std::string reply;
    asio::read_until(client, asio::dynamic_buffer(reply), "ok\n");
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 200 OK\r\n")) << reply;
  }
  client.shutdown(tcp::socket::shutdown_send);  // the end of the stream ends it
  ASSERT_TRUE(endsWithin(served, 5s));
}

TEST_F(SocketConnectionTest, AClientThatNeverReadsItsReplyIsDropped) {
  tcp::socket client(io_);
  std::future<void> served = connect(client);
  asio::write(client, asio::buffer(std::string("GET /big HTTP/1.1\r\nHost: h\r\n\r\n")));
  ASSERT_TRUE(endsWithin(served, 20s));
}

TEST_F(SocketConnectionTest, AReaderThatKeepsTakingBytesTooSlowlyIsCutAtTheWriteTime) {
  tcp::socket client(io_, tcp::v4());
  client.set_option(asio::socket_base::receive_buffer_size(4096));
  std::future<void> served = connect(client);
  asio::write(client, asio::buffer(std::string("GET /big HTTP/1.1\r\nHost: h\r\n\r\n")));
  // 4 KiB every 10 ms: progress all the time, the whole 64 MiB in minutes.
  std::size_t got = 0;
  char piece[4096];
  boost::system::error_code ec;
  const auto giveUp = SteadyClock::now() + 20s;
  while (!ec && served.wait_for(10ms) != std::future_status::ready && SteadyClock::now() < giveUp)
    got += client.read_some(asio::buffer(piece), ec);
  ASSERT_TRUE(endsWithin(served, 0s)) << "still writing after 20 s";
  EXPECT_FALSE(ec);  // the reader was still reading when it was cut
  EXPECT_GT(got, 0u);
  EXPECT_LT(got, bigBody_->size());
}

// A connection waiting idle for its next request, ended by its listener to
// make room for a new one, wakes and ends at once, long before its idle
// time is up.
TEST_F(SocketConnectionTest, AnIdleConnectionEndedForANewOneEndsAtOnce) {
  shared_.timeouts.idle = 120s;
  ConnectionTable table({.total = 1, .perClient = 1}, platform::shutdownSocket);
  tcp::socket first(io_);
  std::future<void> firstServed = connect(first, &table);
  asio::write(first, asio::buffer(get));
  std::string reply;
  asio::read_until(first, asio::dynamic_buffer(reply), "ok\n");
  // Refused while the first is busy; once it waits idle again, it makes room.
  const auto giveUp = SteadyClock::now() + 10s;
  while (SteadyClock::now() < giveUp) {
    tcp::socket probe(io_);
    probe.connect(acceptor_.local_endpoint());
    tcp::socket server(io_);
    acceptor_.accept(server);
    ConnectionTable::Admission a = table.admit(server.remote_endpoint().address(), server.native_handle());
    if (a.admitted) break;
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(endsWithin(firstServed, 10s));
  EXPECT_EQ(readToEnd(first), "");
}

// After a refusal the service reads and drops what still comes, as its
// linger says, then closes: a client that keeps sending is cut off once the
// linger's bytes are in, long before its time is up, and got the refusal.
TEST_F(SocketConnectionTest, AfterARefusalTheLingerEndsAtItsBytes) {
  shared_.timeouts.afterRefusal = {.time = 60s, .bytes = 64 * 1024};
  tcp::socket client(io_);
  std::future<void> served = connect(client);
  asio::write(client, asio::buffer(std::string("GET /a HTTP/1.1\r\nHost: h\r\nHost: i\r\n\r\n")));
  std::string got;
  boost::system::error_code ec;
  asio::read_until(client, asio::dynamic_buffer(got), "\r\n", ec);
  EXPECT_TRUE(got.starts_with("HTTP/1.1 400 Bad Request\r\n")) << got << ec.message();
  const std::string more(16 * 1024, 'm');
  for (int i = 0; i < 64 && !ec && served.wait_for(0s) != std::future_status::ready; ++i)
    asio::write(client, asio::buffer(more), ec);
  ASSERT_TRUE(endsWithin(served, 10s));
}

TEST_F(SocketConnectionTest, ASlowReaderGetsTheWholeReplyWithinTheWriteTime) {
  shared_.timeouts.write = 20s;
  const auto body = std::make_shared<const std::string>(4 << 20, 'y');
  shared_.handler = [body](std::string_view, std::string_view, std::optional<std::string_view>) {
    return Reply{.status = 200, .headers = {}, .body = {body, *body}};
  };
  tcp::socket client(io_);
  std::future<void> served = connect(client);
  asio::write(client, asio::buffer(std::string("GET /a HTTP/1.0\r\n\r\n")));
  std::string got;
  std::string piece(256 * 1024, '\0');
  boost::system::error_code ec;
  for (;;) {
    std::this_thread::sleep_for(100ms);
    const std::size_t n = client.read_some(asio::buffer(piece), ec);
    if (ec) break;
    got.append(piece, 0, n);
  }
  ASSERT_TRUE(endsWithin(served, 10s));
  ASSERT_GT(got.size(), body->size());
  EXPECT_EQ(got.substr(got.size() - body->size()), *body);
}

}  // namespace
}  // namespace waymarrow
