#include "http/socket_transport.h"

#include <algorithm>
#include <climits>
#include <sstream>
#include <utility>

#include <boost/asio/error.hpp>
#include <boost/asio/ip/address_v4.hpp>
#include <boost/container/small_vector.hpp>

#include "platform/platform.h"

namespace waymarrow {

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

constexpr int keepAliveSeconds = 180;
constexpr int idleWaitSlice = 500;  // milliseconds

bool wouldBlock(const error_code& ec) {
  return ec == asio::error::would_block || ec == asio::error::try_again;
}

}  // namespace

SocketTransport::SocketTransport(tcp::socket socket, ConnectionTable::Ticket ticket)
    : socket_(std::move(socket)), ticket_(std::move(ticket)) {
  (void)platform::setTcpKeepAlive(socket_.native_handle(), keepAliveSeconds, keepAliveSeconds);
  error_code ec;
  socket_.set_option(tcp::no_delay(true), ec);  // each reply is one write already
  socket_.non_blocking(true, ec);
  ok_ = !ec;
}

std::string endpointText(const tcp::endpoint& endpoint) {
  std::ostringstream text;
  text << endpoint;
  return std::move(text).str();
}

std::string SocketTransport::clientText() const {
  error_code ec;
  const tcp::endpoint peer = socket_.remote_endpoint(ec);
  if (ec) return "unknown";
  const asio::ip::address address = peer.address();
  // A client over IPv4 on the dual-stack socket shows as ::ffff:a.b.c.d.
  if (address.is_v6() && address.to_v6().is_v4_mapped())
    return endpointText({asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6()), peer.port()});
  return endpointText(peer);
}

error_code SocketTransport::waitUntil(bool forWriting, SteadyClock::time_point deadline) {
  using std::chrono::milliseconds;
  const auto left = std::chrono::ceil<milliseconds>(deadline - SteadyClock::now());
  if (left.count() <= 0) return asio::error::timed_out;
  int wait = static_cast<int>(std::min<milliseconds::rep>(left.count(), INT_MAX));
  // Where ending an idle connection's socket does not wake its wait, the
  // wait is cut into slices, so the next read sees the end soon after.
  if (idle_ && !platform::shutdownWakesSocketWaits()) wait = std::min(wait, idleWaitSlice);
  const platform::SocketWait result = platform::waitForSocket(socket_.native_handle(), forWriting, wait);
  if (result.outcome == platform::SocketWait::Failed)
    return error_code(result.error.code, boost::system::system_category());
  // Ready, or timed out: the caller tries again, and a time-out that has
  // really passed shows on the next wait.
  return {};
}

error_code SocketTransport::readSome(asio::mutable_buffer into, SteadyClock::time_point deadline,
                                     std::size_t& count) {
  for (;;) {
    error_code ec;
    count = socket_.read_some(into, ec);
    if (!wouldBlock(ec)) return ec;
    if (const error_code failed = waitUntil(false, deadline)) return failed;
  }
}

error_code SocketTransport::writeAll(std::span<const asio::const_buffer> buffers,
                                     SteadyClock::time_point deadline) {
  boost::container::small_vector<asio::const_buffer, 16> left;
  for (const asio::const_buffer& b : buffers)
    if (b.size() > 0) left.push_back(b);
  while (!left.empty()) {
    error_code ec;
    std::size_t written = socket_.write_some(left, ec);
    if (wouldBlock(ec)) {
      if (const error_code failed = waitUntil(true, deadline)) return failed;
      continue;
    }
    if (ec) return ec;
    auto done = left.begin();
    while (done != left.end() && written >= done->size()) {
      written -= done->size();
      ++done;
    }
    left.erase(left.begin(), done);
    if (!left.empty()) left.front() += written;
  }
  return {};
}

void SocketTransport::close() {
  error_code ignored;
  socket_.shutdown(tcp::socket::shutdown_send, ignored);
  socket_.close(ignored);
}

void SocketTransport::closeAfterRefusal(const Linger& linger) {
  error_code ignored;
  socket_.shutdown(tcp::socket::shutdown_send, ignored);
  const SteadyClock::time_point deadline = SteadyClock::now() + linger.time;
  char sink[4096];
  std::size_t dropped = 0;
  while (dropped < linger.bytes) {
    std::size_t count = 0;
    if (readSome(asio::buffer(sink), deadline, count)) break;  // the end, or time is up
    dropped += count;
  }
  socket_.close(ignored);
}

void SocketTransport::setIdle(bool idle) {
  idle_ = idle;
  ticket_.setIdle(idle);
}

void SocketTransport::drop() {
  error_code ignored;
  socket_.close(ignored);
}

}  // namespace waymarrow
