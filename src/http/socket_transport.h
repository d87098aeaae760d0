#pragma once
// A connection's socket as a Transport: non-blocking, each read and write
// waiting for the socket with the deadline it is given, so that no client
// holds a connection's thread longer than the time-outs allow.
#include <string>

#include <boost/asio/ip/tcp.hpp>

#include "http/connection.h"

namespace waymarrow {

class SocketTransport final : public Transport {
 public:
  // Takes the connected socket over and makes it non-blocking; `ok()` is
  // false when that failed (the connection cannot be served).
  explicit SocketTransport(boost::asio::ip::tcp::socket socket);

  bool ok() const { return ok_; }
  // The client's address for notes ("127.0.0.1:51234", "[::1]:51234"),
  // "unknown" when it cannot be read.
  std::string clientText() const;

  boost::system::error_code readSome(boost::asio::mutable_buffer into,
                                     SteadyClock::time_point deadline,
                                     std::size_t& count) override;
  boost::system::error_code writeAll(std::span<const boost::asio::const_buffer> buffers,
                                     std::chrono::milliseconds stall) override;
  void close() override;
  void closeAfterRefusal() override;
  void drop() override;

 private:
  boost::system::error_code waitUntil(bool forWriting, SteadyClock::time_point deadline);

  boost::asio::ip::tcp::socket socket_;
  bool ok_ = true;
};

}  // namespace waymarrow
