#pragma once
// A connection's socket as a Transport: non-blocking, each read and write
// waiting for the socket with the deadline it is given, so that no client
// holds a connection's thread longer than the time-outs allow.
#include <string>

#include <boost/asio/ip/tcp.hpp>

#include "http/connection.h"
#include "http/connection_table.h"

namespace waymarrow {

// An endpoint as Asio writes it: "127.0.0.1:51234", "[::1]:51234".
std::string endpointText(const boost::asio::ip::tcp::endpoint& endpoint);

class SocketTransport final : public Transport {
 public:
  // Takes the connected socket over and makes it non-blocking; `ok()` is
  // false when that failed (the connection cannot be served). The ticket,
  // if any, is the connection's place in its listener's table, told when
  // the connection waits idle.
  explicit SocketTransport(boost::asio::ip::tcp::socket socket,
                           ConnectionTable::Ticket ticket = {});

  bool ok() const { return ok_; }
  // The client's address for notes ("127.0.0.1:51234", "[::1]:51234"),
  // "unknown" when it cannot be read.
  std::string clientText() const;

  boost::system::error_code readSome(boost::asio::mutable_buffer into,
                                     SteadyClock::time_point deadline,
                                     std::size_t& count) override;
  boost::system::error_code writeAll(std::span<const boost::asio::const_buffer> buffers,
                                     SteadyClock::time_point deadline) override;
  void close() override;
  void closeAfterRefusal(const Linger& linger) override;
  void drop() override;
  void setIdle(bool idle) override;

 private:
  boost::system::error_code waitUntil(bool forWriting, SteadyClock::time_point deadline);

  boost::asio::ip::tcp::socket socket_;
  ConnectionTable::Ticket ticket_;  // given up before the socket closes
  bool idle_ = false;  // as the connection last said: its table may end it
  bool ok_ = true;
};

}  // namespace waymarrow
