#include "http/connection_table.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/ip/address.hpp>

namespace waymarrow {
namespace {

using boost::asio::ip::make_address;
using namespace std::chrono_literals;

TEST(ConnectionLimits, FromTheDescriptorLimitLessAReserveUpToTheCeiling) {
  struct Case {
    std::optional<std::uint64_t> descriptors;
    std::size_t total;
    std::size_t perClient;
  };
  const Case cases[] = {
      {std::nullopt, 4096, 256},  // no such limit (Windows)
      {1024, 960, 256},
      {4096, 4032, 256},
      {20000, 4096, 256},
      {300, 236, 236},
      {128, 64, 64},  // too small for the reserve: half
      {100, 50, 50},
      {1, 1, 1},
      {0, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.descriptors ? std::to_string(*c.descriptors) : "none");
    const ConnectionLimits limits = connectionLimitsFor(c.descriptors);
    EXPECT_EQ(limits.total, c.total);
    EXPECT_EQ(limits.perClient, c.perClient);
  }
}

// A table whose ended sockets are only written down.
class ConnectionTableTest : public ::testing::Test {
 protected:
  void makeTable(ConnectionLimits limits) {
    table_.emplace(limits, [this](std::uintptr_t socket) { ended_.push_back(socket); });
  }

  // Admits a connection on the next socket number; the ticket is kept.
  bool admit(const char* address, std::string* note = nullptr,
             SteadyClock::time_point now = SteadyClock::now()) {
    const std::uintptr_t socket = 100 + tickets_.size();
    ConnectionTable::Admission a = table_->admit(make_address(address), socket, now);
    if (note != nullptr) *note = a.note;
    if (a.admitted) tickets_.push_back(std::move(a.ticket));
    return a.admitted;
  }

  std::optional<ConnectionTable> table_;
  std::vector<std::uintptr_t> ended_;
  std::vector<ConnectionTable::Ticket> tickets_;  // ticket i holds socket 100 + i
};

TEST_F(ConnectionTableTest, AtTheCapTheOldestIdleConnectionMakesRoomElseTheNewOneIsRefused) {
  makeTable({.total = 3, .perClient = 3});
  ASSERT_TRUE(admit("127.0.0.1"));
  ASSERT_TRUE(admit("192.0.2.1"));
  ASSERT_TRUE(admit("::1"));
  EXPECT_FALSE(admit("192.0.2.2"));  // none idle
  // Idle since, in order: the third, the first. A connection that was idle
  // and then took a request up is none of them.
  tickets_[1].setIdle(true);
  tickets_[1].setIdle(false);
  tickets_[2].setIdle(true);
  tickets_[0].setIdle(true);
  EXPECT_TRUE(admit("192.0.2.2"));
  EXPECT_EQ(ended_, (std::vector<std::uintptr_t>{102}));
  EXPECT_TRUE(admit("192.0.2.2"));
  EXPECT_EQ(ended_, (std::vector<std::uintptr_t>{102, 100}));
  EXPECT_EQ(table_->openCount(), 3u);
  // An ended connection's thread wakes, stops waiting and gives its ticket
  // up: nothing more is counted out, and its socket is never ended again.
  tickets_[2].setIdle(false);
  tickets_[2] = {};
  tickets_[0].setIdle(true);
  tickets_[0] = {};
  EXPECT_EQ(table_->openCount(), 3u);
  EXPECT_FALSE(admit("192.0.2.3"));
  EXPECT_EQ(ended_.size(), 2u);
  // A connection that ends by itself makes room.
  tickets_[1] = {};
  EXPECT_EQ(table_->openCount(), 2u);
  EXPECT_TRUE(admit("192.0.2.3"));
  EXPECT_EQ(ended_.size(), 2u);
}

TEST_F(ConnectionTableTest, OneClientAddressHoldsAtMostItsShareButLoopbackOnlyTheTotal) {
  makeTable({.total = 10, .perClient = 2});
  ASSERT_TRUE(admit("192.0.2.7"));
  ASSERT_TRUE(admit("::ffff:192.0.2.7"));  // the same client over the dual-stack socket
  EXPECT_FALSE(admit("192.0.2.7"));
  EXPECT_TRUE(admit("192.0.2.8"));
  EXPECT_TRUE(admit("2001:db8::7"));
  for (const char* loopback : {"127.0.0.1", "127.0.0.1", "127.0.0.1", "::1", "::ffff:127.0.0.1"})
    EXPECT_TRUE(admit(loopback)) << loopback;
  // At its own cap the client's oldest idle connection makes room, not the
  // older idle one of another client.
  tickets_[2].setIdle(true);  // 192.0.2.8
  tickets_[1].setIdle(true);
  tickets_[0].setIdle(true);
  EXPECT_TRUE(admit("192.0.2.7"));
  EXPECT_EQ(ended_, (std::vector<std::uintptr_t>{101}));
  EXPECT_TRUE(admit("192.0.2.9"));
  EXPECT_EQ(table_->openCount(), 10u);
  // At the total cap any client's oldest idle one does.
  EXPECT_TRUE(admit("192.0.2.10"));
  EXPECT_EQ(ended_, (std::vector<std::uintptr_t>{101, 102}));
  EXPECT_TRUE(admit("192.0.2.7"));
  EXPECT_EQ(ended_, (std::vector<std::uintptr_t>{101, 102, 100}));
  EXPECT_EQ(table_->openCount(), 10u);
  EXPECT_FALSE(admit("192.0.2.7"));  // its two are busy
}

TEST_F(ConnectionTableTest, NotesAreAtMostOneAMinutePerCapCountingTheRest) {
  makeTable({.total = 2, .perClient = 1});
  const SteadyClock::time_point start = SteadyClock::now();
  std::string note;
  ASSERT_TRUE(admit("192.0.2.1", &note, start));
  EXPECT_EQ(note, "");
  EXPECT_FALSE(admit("192.0.2.1", &note, start));
  EXPECT_EQ(note, "connection limit for 192.0.2.1 reached (1 open, none idle): a new connection was refused");
  EXPECT_FALSE(admit("192.0.2.1", &note, start + 10s));
  EXPECT_EQ(note, "");
  ASSERT_TRUE(admit("127.0.0.1", &note, start + 20s));
  EXPECT_FALSE(admit("127.0.0.1", &note, start + 20s));  // the other cap's first note
  EXPECT_EQ(note,
            "connection limit reached (2 open, none idle): a new connection from 127.0.0.1 was refused");
  tickets_[0].setIdle(true);
  EXPECT_TRUE(admit("192.0.2.1", &note, start + 61s));
  EXPECT_EQ(note,
            "connection limit for 192.0.2.1 reached (1 open): its oldest idle connection was closed "
            "for a new one; 1 more since the last note");
  tickets_[1].setIdle(true);
  EXPECT_TRUE(admit("192.0.2.2", &note, start + 90s));
  EXPECT_EQ(note, "connection limit reached (2 open): the oldest idle connection was closed for a new one");
}

}  // namespace
}  // namespace waymarrow
