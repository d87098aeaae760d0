#include "http/server.h"

// Asio's scheduler has fences that ThreadSanitizer cannot model, and GCC says
// so for every file that includes it. This file makes only synchronous calls
// (no handler ever runs on the scheduler), so the warning is no concern here.
#if defined(__SANITIZE_THREAD__)
#pragma GCC diagnostic ignored "-Wtsan"
#endif

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio/buffer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/write.hpp>
// Beast's parser trips a false -Wmaybe-uninitialized (a boost::optional
// member) when built with the sanitizers.
#pragma GCC diagnostic push
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/beast/http/string_body.hpp>
#pragma GCC diagnostic pop

#include "http/http_date.h"
#include "log/stack_trace.h"
#include "platform/platform.h"
#include "service_name.h"
#include "text/ascii.h"

namespace waymarrow {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;

constexpr std::size_t headerLimit = 64 * 1024;
constexpr std::uint64_t bodyLimit = 1024 * 1024;
constexpr int keepAliveSeconds = 180;

// What the listener and every connection thread share. Connection threads
// are detached, so they hold it by shared_ptr: it lives as long as the last
// of them, even after serve() has returned.
struct Server {
  asio::io_context io;
  RequestHandler handler;
  std::mutex stdoutLock;  // lines on stdout never interleave

  explicit Server(RequestHandler h) : handler(std::move(h)) {}

  void print(std::string_view text) {
    std::lock_guard<std::mutex> lock(stdoutLock);
    (void)platform::writeStdout(text);
  }
};

std::string endpointText(const tcp::endpoint& endpoint) {
  asio::ip::address address = endpoint.address();
  // A client over IPv4 on the dual-stack socket shows as ::ffff:a.b.c.d.
  if (address.is_v6() && address.to_v6().is_v4_mapped())
    address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
  std::string text = address.is_v6() ? "[" + address.to_string() + "]" : address.to_string();
  text += ':';
  text += std::to_string(endpoint.port());
  return text;
}

// A delay as a short duration: "5ms", "640ms", "1s".
std::string delayText(std::chrono::milliseconds delay) {
  if (delay.count() % 1000 == 0) return std::to_string(delay.count() / 1000) + "s";
  return std::to_string(delay.count()) + "ms";
}

// Beast's phrases, which are HTTP/1.1's for every status this service sends.
std::string_view reasonPhrase(int status) {
  const beast::string_view reason =
      http::obsolete_reason(http::int_to_status(static_cast<unsigned>(status)));
  return {reason.data(), reason.size()};
}

void appendDecimal(std::string& out, std::uint64_t value) {
  char digits[20];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

// Connection header needed to state the connection's fate: HTTP/1.1 keeps
// a connection by default, HTTP/1.0 closes it by default.
enum class ConnectionHeader { None, KeepAlive, Close };

// What this layer adds to a route's headers, besides the Date.
struct Framing {
  bool contentLength = true;  // no length for a HEAD request or a 204
  ConnectionHeader connection = ConnectionHeader::None;
};

std::string replyHead(const Reply& reply, Framing framing) {
  std::string head;
  head.reserve(192);
  head += "HTTP/1.1 ";
  appendDecimal(head, static_cast<std::uint64_t>(reply.status));
  head += ' ';
  head += reasonPhrase(reply.status);
  head += "\r\n";
  for (const Header& header : reply.headers) {
    head += header.name;
    head += ": ";
    head += header.value;
    head += "\r\n";
  }
  head += "Date: ";
  appendHttpDate(head, platform::wallClockNanos() / 1'000'000'000);
  head += "\r\n";
  if (framing.contentLength) {
    head += "Content-Length: ";
    appendDecimal(head, reply.bodyText().size());
    head += "\r\n";
  }
  if (framing.connection == ConnectionHeader::KeepAlive) head += "Connection: keep-alive\r\n";
  if (framing.connection == ConnectionHeader::Close) head += "Connection: close\r\n";
  head += "\r\n";
  return head;
}

// Head and body go out in one gather write.
error_code writeReply(tcp::socket& socket, const Reply& reply, Framing framing) {
  const std::string head = replyHead(reply, framing);
  const std::array<asio::const_buffer, 2> buffers{asio::buffer(head), asio::buffer(reply.bodyText().data(), reply.bodyText().size())};
  error_code ec;
  asio::write(socket, buffers, ec);
  return ec;
}

// Ends the connection after what was sent: the client reads to the end.
void closeConnection(tcp::socket& socket) {
  error_code ignored;
  socket.shutdown(tcp::socket::shutdown_send, ignored);
  socket.close(ignored);
}

// Ends the connection at once, for a request that gets no reply.
void dropConnection(tcp::socket& socket) {
  error_code ignored;
  socket.close(ignored);
}

// Whether a failed read is the parser refusing the request, which is
// answered, rather than the client hanging up or the connection breaking,
// which get nothing.
bool isRefusedRequest(const error_code& ec) {
  return ec.category() == http::make_error_code(http::error::end_of_stream).category() &&
         ec != http::error::end_of_stream && ec != http::error::partial_message;
}

int statusForParseError(const error_code& ec) {
  if (ec == http::error::header_limit || ec == http::error::buffer_overflow) return 431;
  if (ec == http::error::body_limit) return 413;
  return 400;
}

// A request the parser refused: answered here, then the connection closes.
void rejectRequest(tcp::socket& socket, const error_code& refusal) {
  const int status = statusForParseError(refusal);
  const Reply reply{
      .status = status,
      .headers = {{"Content-Type", "text/plain; charset=utf-8"}},
      .body = std::to_string(status) + " " + std::string(reasonPhrase(status)) + "\n"};
  (void)writeReply(socket, reply, {.connection = ConnectionHeader::Close});
}

void servePanic(Server& server, const std::string& client, std::string_view what) {
  std::string entry(serviceName);
  entry += ": http: panic serving ";
  entry += client;
  entry += ": ";
  entry += what;
  entry += '\n';
  entry += stackTraceText();
  if (entry.back() != '\n') entry += '\n';
  server.print(entry);
}

// Waits until the buffer holds the first byte of a request. Empty lines in
// front of a request line are dropped, as HTTP/1.1 asks of a server (some
// clients send a CRLF after a request body).
error_code awaitRequest(tcp::socket& socket, beast::flat_buffer& buffer) {
  for (;;) {
    const auto* bytes = static_cast<const char*>(buffer.data().data());
    std::size_t blank = 0;
    while (blank < buffer.size() && (bytes[blank] == '\r' || bytes[blank] == '\n')) ++blank;
    buffer.consume(blank);
    if (buffer.size() > 0) return {};
    error_code ec;
    const std::size_t n = socket.read_some(buffer.prepare(16 * 1024), ec);
    if (ec) return ec;
    buffer.commit(n);
  }
}

// Reads the head of a request into the parser, as http::read_header does, and
// refuses a line of the head that ends in a line feed without a carriage
// return. The parser refuses such a line too, but only once a further byte
// has come (and, with the head split across reads, only once a blank line
// ended by CR LF has come), so a client that sends nothing more would wait
// for ever: a request line ended by echo, a blank line of just a line feed.
error_code readHead(tcp::socket& socket, beast::flat_buffer& buffer,
                    http::request_parser<http::string_body>& parser) {
  std::size_t checked = 0;  // leading bytes of the buffer already scanned
  for (;;) {
    error_code ec;
    if (buffer.size() > 0) {
      const std::size_t used = parser.put(buffer.data(), ec);
      buffer.consume(used);
      checked = used < checked ? checked - used : 0;
      if (!ec) return {};  // the head is complete
      if (ec != http::error::need_more) return ec;
    }
    // The parser consumes whole lines only, so what is left starts a line.
    const auto* bytes = static_cast<const char*>(buffer.data().data());
    const std::size_t size = buffer.size();
    while (checked < size) {
      const void* found = std::memchr(bytes + checked, '\n', size - checked);
      if (found == nullptr) {
        checked = size;
        break;
      }
      const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(found) - bytes);
      if (at == 0 || bytes[at - 1] != '\r') return http::error::bad_line_ending;
      checked = at + 1;
    }
    const std::size_t n = socket.read_some(buffer.prepare(16 * 1024), ec);
    if (ec) return ec;  // a client that hangs up mid-head gets nothing
    buffer.commit(n);
  }
}

using Parser = http::request_parser<http::string_body>;
using Request = http::request<http::string_body>;

// A request that waits for a go-ahead before sending its body.
bool expectsContinue(const Request& request) {
  return request.version() >= 11 &&
         equalsIgnoringAsciiCase(request[http::field::expect], "100-continue");
}

error_code sendContinue(tcp::socket& socket) {
  static constexpr std::string_view goAhead = "HTTP/1.1 100 Continue\r\n\r\n";
  error_code ec;
  asio::write(socket, asio::buffer(goAhead.data(), goAhead.size()), ec);
  return ec;
}

// Reads the connection's next whole request: its head, then its body.
error_code readRequest(tcp::socket& socket, beast::flat_buffer& buffer, Parser& parser) {
  if (const error_code ec = awaitRequest(socket, buffer)) return ec;
  if (const error_code ec = readHead(socket, buffer, parser)) return ec;
  if (parser.is_done()) return {};
  if (expectsContinue(parser.get())) {
    if (const error_code ec = sendContinue(socket)) return ec;
  }
  error_code ec;
  http::read(socket, buffer, parser, ec);
  return ec;
}

// The route's reply, or none when its handler threw (noted on stdout).
std::optional<Reply> routeRequest(Server& server, const std::string& client,
                                  const Request& request) {
  try {
    std::optional<std::string_view> host;
    if (const auto field = request.find(http::field::host); field != request.end())
      host = std::string_view(field->value().data(), field->value().size());
    return server.handler(request.method_string(), request.target(), host);
  } catch (const std::exception& e) {
    servePanic(server, client, e.what());
  } catch (...) {
    servePanic(server, client, "unknown exception");
  }
  return std::nullopt;
}

Framing framingFor(const Request& request, const Reply& reply) {
  const bool keepAlive = request.keep_alive();
  Framing framing{.contentLength = reply.status != 204 && request.method_string() != "HEAD"};
  if (request.version() == 10 && keepAlive) framing.connection = ConnectionHeader::KeepAlive;
  if (request.version() >= 11 && !keepAlive) framing.connection = ConnectionHeader::Close;
  return framing;
}

// Serves the connection's next request; returns false once the connection
// is closed.
bool serveRequest(Server& server, tcp::socket& socket, beast::flat_buffer& buffer,
                  const std::string& client) {
  Parser parser;
  parser.header_limit(headerLimit);
  parser.body_limit(bodyLimit);
  if (const error_code ec = readRequest(socket, buffer, parser)) {
    if (isRefusedRequest(ec)) rejectRequest(socket, ec);
    closeConnection(socket);
    return false;
  }
  const Request& request = parser.get();
  const std::optional<Reply> reply = routeRequest(server, client, request);
  if (!reply) {
    dropConnection(socket);
    return false;
  }
  if (const error_code ec = writeReply(socket, *reply, framingFor(request, *reply))) {
    // A report the client no longer waits for is no news; a failed error
    // reply is noted.
    if (reply->status >= 400) {
      server.print(std::string(serviceName) + ": http: error writing reply: " + ec.message() +
                   "\n");
    }
    dropConnection(socket);
    return false;
  }
  if (!request.keep_alive()) {
    closeConnection(socket);
    return false;
  }
  return true;
}

// The client's address for notes, "unknown" when it cannot be read.
std::string clientText(const tcp::socket& socket) {
  error_code ec;
  const tcp::endpoint peer = socket.remote_endpoint(ec);
  return ec ? std::string("unknown") : endpointText(peer);
}

void serveConnection(Server& server, tcp::socket socket) {
  (void)platform::setTcpKeepAlive(socket.native_handle(), keepAliveSeconds, keepAliveSeconds);
  error_code ignored;
  socket.set_option(tcp::no_delay(true), ignored);  // each reply is one write already
  const std::string client = clientText(socket);
  beast::flat_buffer buffer;  // kept across requests: it may hold the next one
  while (serveRequest(server, socket, buffer, client)) {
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
       platform::isPassingNetworkError(ec.value())))
    return AcceptFailure::Retry;
  return AcceptFailure::Fatal;
}

// A second listener on the port must fail to bind, while the port can be
// bound again at once after a restart (the system says how).
error_code listenerAddressUse(tcp::acceptor& acceptor) {
  const int failure = platform::setListenerAddressUse(acceptor.native_handle());
  return failure == 0 ? error_code() : error_code(failure, boost::system::system_category());
}

// Opens, binds and listens; on failure returns the text naming the step.
std::string openListener(tcp::acceptor& acceptor, unsigned short port) {
  const std::string prefix = "listen tcp :" + std::to_string(port) + ": ";
  error_code ec;
  // Dual stack where the host has IPv6, plain IPv4 where it has not.
  acceptor.open(tcp::v6(), ec);
  if (!ec) acceptor.set_option(asio::ip::v6_only(false), ec);
  if (!ec) {
    ec = listenerAddressUse(acceptor);
    if (ec) return prefix + "setsockopt: " + ec.message();
    acceptor.bind(tcp::endpoint(asio::ip::address_v6::any(), port), ec);
    if (ec && ec != boost::system::errc::address_not_available &&
        ec != boost::system::errc::address_family_not_supported)
      return prefix + "bind: " + ec.message();
  }
  if (ec) {
    error_code ignored;
    acceptor.close(ignored);
    acceptor.open(tcp::v4(), ec);
    if (ec) return prefix + "socket: " + ec.message();
    ec = listenerAddressUse(acceptor);
    if (ec) return prefix + "setsockopt: " + ec.message();
    acceptor.bind(tcp::endpoint(asio::ip::address_v4::any(), port), ec);
    if (ec) return prefix + "bind: " + ec.message();
  }
  acceptor.listen(tcp::socket::max_listen_connections, ec);
  if (ec) return prefix + "listen: " + ec.message();
  return {};
}

}  // namespace

std::string serve(RequestHandler handler, unsigned short port) {
  const auto server = std::make_shared<Server>(std::move(handler));
  tcp::acceptor acceptor(server->io);
  if (std::string failure = openListener(acceptor, port); !failure.empty()) return failure;

  error_code ec;
  const tcp::endpoint local = acceptor.local_endpoint(ec);
  const std::string address =
      ec ? ":" + std::to_string(port)
         : (local.address().is_v6() ? "[" + local.address().to_string() + "]"
                                    : local.address().to_string()) +
               ":" + std::to_string(local.port());
  const bool colour = platform::stdoutIsTerminal();
  server->print("\xE2\x87\xA8 http server started on " +
                (colour ? "\x1b[32m" + address + "\x1b[0m" : address) + "\n");

  using std::chrono::milliseconds;
  constexpr milliseconds firstDelay(5), maxDelay(1000);
  milliseconds delay(0);
  for (;;) {
    tcp::socket socket(server->io);
    acceptor.accept(socket, ec);
    bool noThread = false;
    if (!ec) {
      try {
        std::thread([server, s = std::move(socket)]() mutable {
          tcp::socket connection(std::move(s));
          serveConnection(*server, std::move(connection));
        }).detach();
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
        return text;
      case AcceptFailure::Wait:
        break;
    }
    delay = delay.count() == 0 ? firstDelay : std::min(delay * 2, maxDelay);
    const std::string failure =
        noThread ? "cannot create a thread for a new connection: " + ec.message() + "; connection closed"
                 : "Accept error: " + text;
    server->print(std::string(serviceName) + ": http: " + failure + "; retrying in " +
                  delayText(delay) + "\n");
    std::this_thread::sleep_for(delay);
  }
}

}  // namespace waymarrow
