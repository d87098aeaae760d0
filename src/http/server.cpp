#include "http/server.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>

#include "http/connection_table.h"
#include "http/connection_threads.h"
#include "http/socket_transport.h"
#include "log/console.h"
#include "platform/platform.h"

namespace waymarrow {

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

// What the listener and every connection thread share. Connection threads
// may outlive serve() (they are let go when it returns), so they hold it by
// shared_ptr: it lives as long as the last of them.
struct Server {
  asio::io_context io;
  ConnectionShared shared;
  ConnectionTable table;

  Server(Handler handler, const Timeouts& timeouts, const ConnectionLimits& limits)
      : shared{std::move(handler), timeouts}, table(limits, platform::shutdownSocket) {}
};

// A delay as a short duration: "5ms", "640ms", "1s".
std::string delayText(std::chrono::milliseconds delay) {
  if (delay.count() % 1000 == 0) return std::to_string(delay.count() / 1000) + "s";
  return std::to_string(delay.count()) + "ms";
}

// A connection's thread, from start to end.
void runConnection(Server& server, tcp::socket socket, ConnectionTable::Ticket ticket) noexcept {
  try {
    SocketTransport transport(std::move(socket), std::move(ticket));
    if (!transport.ok()) return;
    serveConnection(server.shared, transport, transport.clientText());
  } catch (const std::exception& e) {
    // Out of memory before the connection got going: only it is lost.
    try {
      console::queueStdout(httpLine(std::string("error serving a connection: ") + e.what()));
    } catch (...) {
    }
  }
}

enum class AcceptFailure { Retry, Wait, Fatal };

// By Asio's portable codes, which stand for the same failure whatever the
// system calls it (errno values on Linux, WSA codes on Windows).
AcceptFailure classify(const error_code& ec) {
  namespace error = asio::error;
  using boost::system::errc::errc_t;
  // Out of some resource: wait for it to be given back.
  if (ec == error::no_descriptors || ec == errc_t::too_many_files_open_in_system ||
      ec == error::no_buffer_space || ec == error::no_memory)
    return AcceptFailure::Wait;
  // The one connection failed before it was accepted: try the next.
  if (ec == error::connection_aborted || ec == error::connection_reset ||
      ec == errc_t::protocol_error || ec == error::interrupted || ec == error::try_again ||
      ec == error::would_block || ec == error::timed_out || ec == error::network_down ||
      ec == error::network_unreachable || ec == error::host_unreachable ||
      ec == error::no_protocol_option || ec == error::operation_not_supported ||
      ec == error::no_permission ||
      (ec.category() == boost::system::system_category() &&
       platform::isPassingNetworkError({ec.value()})))
    return AcceptFailure::Retry;
  return AcceptFailure::Fatal;
}

// A second listener on the port must fail to bind, while the port can be
// bound again at once after a restart (the system says how).
error_code listenerAddressUse(tcp::acceptor& acceptor) {
  const platform::SystemError failure = platform::setListenerAddressUse(acceptor.native_handle());
  return failure.failed() ? error_code(failure.code, boost::system::system_category()) : error_code();
}

// Whether a failed bind says that another program holds the port.
bool portTaken(const error_code& ec) {
  return ec == asio::error::address_in_use || ec == asio::error::access_denied;
}

// Opens, binds and listens; on failure returns the failure naming the step
// (empty text when there is none).
ServeFailure openListener(tcp::acceptor& acceptor, unsigned short port) {
  const std::string prefix = "listen tcp :" + std::to_string(port) + ": ";
  error_code ec;
  // Dual stack where the host has IPv6, plain IPv4 where it has not.
  acceptor.open(tcp::v6(), ec);
  if (!ec) acceptor.set_option(asio::ip::v6_only(false), ec);
  if (!ec) {
    ec = listenerAddressUse(acceptor);
    if (ec) return {prefix + "setsockopt: " + ec.message()};
    acceptor.bind(tcp::endpoint(asio::ip::address_v6::any(), port), ec);
    if (ec && ec != boost::system::errc::address_not_available &&
        ec != boost::system::errc::address_family_not_supported)
      return {prefix + "bind: " + ec.message(), portTaken(ec)};
  }
  if (ec) {
    error_code ignored;
    acceptor.close(ignored);
    acceptor.open(tcp::v4(), ec);
    if (ec) return {prefix + "socket: " + ec.message()};
    ec = listenerAddressUse(acceptor);
    if (ec) return {prefix + "setsockopt: " + ec.message()};
    acceptor.bind(tcp::endpoint(asio::ip::address_v4::any(), port), ec);
    if (ec) return {prefix + "bind: " + ec.message(), portTaken(ec)};
  }
  acceptor.listen(tcp::socket::max_listen_connections, ec);
  if (ec) return {prefix + "listen: " + ec.message()};
  return {};
}

// The address a new connection comes from; unspecified when the system
// cannot say (such connections share one client's cap).
asio::ip::address peerAddress(const tcp::socket& socket) {
  error_code ec;
  const tcp::endpoint peer = socket.remote_endpoint(ec);
  return ec ? asio::ip::address() : peer.address();
}

}  // namespace

ConnectionLimits defaultConnectionLimits() { return connectionLimitsFor(platform::openFileLimit()); }

ServeFailure serve(Handler handler, unsigned short port, const Timeouts& timeouts,
                   const ConnectionLimits& limits) {
  const auto server = std::make_shared<Server>(std::move(handler), timeouts, limits);
  tcp::acceptor acceptor(server->io);
  if (ServeFailure failure = openListener(acceptor, port); !failure.text.empty()) return failure;

  error_code ec;
  const tcp::endpoint local = acceptor.local_endpoint(ec);
  const std::string address = ec ? ":" + std::to_string(port) : endpointText(local);
  console::queueStdout("\xE2\x87\xA8 http server started on " +
                       (console::stdoutInColour()
                            ? std::string(platform::terminalGreen) + address + std::string(platform::terminalPlain)
                            : address) +
                       "\n");

  using std::chrono::milliseconds;
  constexpr milliseconds firstDelay(5), maxDelay(1000);
  milliseconds delay(0);
  const std::shared_ptr<ConnectionThreads> threads = ConnectionThreads::create();
  // Threads still serving when the listener stops for good end on their own.
  struct DetachedAtEnd {
    ConnectionThreads& threads;
    ~DetachedAtEnd() { threads.detachAll(); }
  } const detachedAtEnd{*threads};
  for (;;) {
    tcp::socket socket(server->io);
    acceptor.accept(socket, ec);
    // The threads of connections that ended since the last accept (each
    // has let go of all its connection held before it waits for this).
    threads->joinEnded();
    bool noThread = false;
    if (!ec) {
      ConnectionTable::Admission admission =
          server->table.admit(peerAddress(socket), socket.native_handle());
      if (!admission.note.empty())
        console::queueStdout(httpLine(admission.note));
      if (!admission.admitted) {
        error_code ignored;
        socket.close(ignored);
        delay = milliseconds(0);
        continue;
      }
      try {
        threads->start([server, s = std::move(socket), t = std::move(admission.ticket)]() mutable {
          runConnection(*server, std::move(s), std::move(t));
        });
        delay = milliseconds(0);
        continue;
      } catch (const std::system_error& e) {
        // No thread to serve it on: the socket, moved into the thread's
        // callable, was closed as that was destroyed; back off as for any
        // other shortage. std::thread reports errno values, whatever the
        // system.
        ec = error_code(e.code().value(), boost::system::generic_category());
        noThread = true;
      }
    }
    const std::string text = "accept tcp " + address + ": accept: " + ec.message();
    switch (noThread ? AcceptFailure::Wait : classify(ec)) {
      case AcceptFailure::Retry:
        continue;
      case AcceptFailure::Fatal:
        return {text};
      case AcceptFailure::Wait:
        break;
    }
    delay = delay.count() == 0 ? firstDelay : std::min(delay * 2, maxDelay);
    const std::string failure =
        noThread ? "cannot create a thread for a new connection: " + ec.message() + "; connection closed"
                 : "Accept error: " + text;
    console::queueStdout(httpLine(failure + "; retrying in " + delayText(delay)));
    std::this_thread::sleep_for(delay);
  }
}

}  // namespace waymarrow
