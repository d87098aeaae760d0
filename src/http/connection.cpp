#include "http/connection.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/error.hpp>
#include <boost/container/small_vector.hpp>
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
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/serializer.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/beast/core/buffers_range.hpp>
#pragma GCC diagnostic pop

#include "http/failure_entry.h"
#include "http/http_date.h"
#include "log/console.h"
#include "platform/platform.h"
#include "service_name.h"
#include "text/ascii.h"

namespace waymarrow {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using boost::system::error_code;

// A request body, which no route reads: its bytes are counted against the
// limit and dropped as they arrive, so whatever a client sends costs a
// connection no more than its read buffer.
struct DroppedBody {
  struct value_type {};

  struct reader {
    template <bool isRequest, class Fields>
    reader(http::header<isRequest, Fields>&, value_type&) {}
    void init(const boost::optional<std::uint64_t>&, error_code& ec) { ec = {}; }
    template <class ConstBufferSequence>
    std::size_t put(const ConstBufferSequence& buffers, error_code& ec) {
      ec = {};
      return asio::buffer_size(buffers);
    }
    void finish(error_code& ec) { ec = {}; }
  };
};

using Parser = http::request_parser<DroppedBody>;
using Request = http::request<DroppedBody>;

// Bytes read from the socket at a time.
constexpr std::size_t readChunk = 16 * 1024;

// Beast's phrases, which are HTTP/1.1's for every status this service sends.
std::string_view reasonPhrase(int status) {
  const beast::string_view reason =
      http::obsolete_reason(http::int_to_status(static_cast<unsigned>(status)));
  return {reason.data(), reason.size()};
}

// Connection header needed to state the connection's fate: HTTP/1.1 keeps
// a connection by default, HTTP/1.0 closes it by default.
enum class ConnectionHeader { None, KeepAlive, Close };

// What this layer adds to a handler's headers, besides the Date.
struct Framing {
  bool contentLength = true;  // no length for a HEAD request or a 204
  ConnectionHeader connection = ConnectionHeader::None;
};

// The reply's head as Beast writes it: the status line, the handler's
// headers in their order, then Date, Content-Length and Connection.
http::response<http::empty_body> replyHead(const Reply& reply, Framing framing) {
  http::response<http::empty_body> head(http::int_to_status(static_cast<unsigned>(reply.status)),
                                        11);
  for (const Header& header : reply.headers) head.insert(header.name, header.value);
  std::string date;
  appendHttpDate(date, platform::wallClockSeconds());
  head.insert(http::field::date, date);
  if (framing.contentLength) head.content_length(reply.body.text.size());
  if (framing.connection == ConnectionHeader::KeepAlive)
    head.insert(http::field::connection, "keep-alive");
  if (framing.connection == ConnectionHeader::Close) head.insert(http::field::connection, "close");
  return head;
}

// Head and body go out in one gather write; the body is not copied.
error_code writeReply(ConnectionShared& shared, Transport& transport, const Reply& reply,
                      Framing framing) {
  const http::response<http::empty_body> head = replyHead(reply, framing);
  http::response_serializer<http::empty_body> serializer(head);
  serializer.split(true);
  // One piece per header line, and a few for the status line and the end.
  boost::container::small_vector<asio::const_buffer, 16> buffers;
  error_code ec;
  serializer.next(ec, [&](error_code&, const auto& pieces) {
    for (const asio::const_buffer piece : beast::buffers_range_ref(pieces)) buffers.push_back(piece);
  });
  if (ec) return ec;
  const std::string_view body = reply.body.text;
  buffers.push_back(asio::buffer(body.data(), body.size()));
  return transport.writeAll({buffers.data(), buffers.size()},
                            SteadyClock::now() + shared.timeouts.write);
}

// Whether a failed read is the parser refusing the request, which is
// answered, rather than the client hanging up, going silent or the
// connection breaking, which get nothing.
bool isRefusedRequest(const error_code& ec) {
  return ec.category() == http::make_error_code(http::error::end_of_stream).category() &&
         ec != http::error::end_of_stream && ec != http::error::partial_message;
}

int statusForRefusal(const error_code& ec) {
  if (ec == http::error::header_limit || ec == http::error::buffer_overflow) return 431;
  if (ec == http::error::body_limit) return 413;
  return 400;
}

// A request refused: answered here, then the connection closes.
void rejectRequest(ConnectionShared& shared, Transport& transport, int status) {
  const Reply reply{
      .status = status,
      .headers = {{"Content-Type", "text/plain; charset=utf-8"}},
      .body = sharedText(std::to_string(status) + " " + std::string(reasonPhrase(status)) + "\n")};
  (void)writeReply(shared, transport, reply, {.connection = ConnectionHeader::Close});
}

// The target's path, which names the route: without the query.
std::string_view requestPath(const Request& request) {
  const std::string_view target(request.target().data(), request.target().size());
  return target.substr(0, target.find('?'));
}

// A handler threw: its entry, or its count, on stdout.
void noteFailedRequest(ConnectionShared& shared, const std::string& client, const Request& request,
                       std::string_view what, const std::exception* failure) {
  const bool forPeople = platform::stdoutIsTerminal();
  const FailedRequest failed = describeFailure(what, failure, forPeople);
  shared.failureNotes.failed(request.method_string(), requestPath(request), failed.text,
                             failed.origin,
                             [&] { return failedRequestEntry(client, failed, forPeople); });
}

// Reads what the transport has into the buffer: at most `limit` bytes.
error_code readInto(Transport& transport, beast::flat_buffer& buffer, std::size_t limit,
                    SteadyClock::time_point deadline) {
  std::size_t count = 0;
  const error_code ec = transport.readSome(buffer.prepare(limit), deadline, count);
  if (!ec) buffer.commit(count);
  return ec;
}

// The transport told that the connection waits idle, for as long as it lives.
class IdleWait {
 public:
  explicit IdleWait(Transport& transport) : transport_(transport) { transport_.setIdle(true); }
  ~IdleWait() { transport_.setIdle(false); }
  IdleWait(const IdleWait&) = delete;
  IdleWait& operator=(const IdleWait&) = delete;

 private:
  Transport& transport_;
};

// Waits until the buffer holds the first byte of a request. Empty lines in
// front of a request line are dropped, as HTTP/1.1 asks of a server (some
// clients send a CRLF after a request body); they do not put off the
// deadline. While nothing of a request has come, the connection is idle.
error_code awaitRequest(Transport& transport, beast::flat_buffer& buffer,
                        SteadyClock::time_point deadline) {
  for (;;) {
    const auto* bytes = static_cast<const char*>(buffer.data().data());
    std::size_t blank = 0;
    while (blank < buffer.size() && (bytes[blank] == '\r' || bytes[blank] == '\n')) ++blank;
    buffer.consume(blank);
    if (buffer.size() > 0) return {};
    const IdleWait idle(transport);
    if (const error_code ec = readInto(transport, buffer, readChunk, deadline)) return ec;
  }
}

// Reads the head of a request into the parser, as http::read_header does,
// with two differences. The size limit counts every byte from the request
// line to the blank line, however the client cut its writes (the parser's
// own limit depends on how much it was handed at once). And a line of the
// head that ends in a line feed without a carriage return is refused as
// soon as it arrives: the parser refuses it too, but only once a further
// byte has come (and, with the head split across reads, only once a blank
// line ended by CR LF has come), so a client that sends nothing more would
// wait for ever: a request line ended by echo, a blank line of just a line
// feed.
error_code readHead(Transport& transport, beast::flat_buffer& buffer, Parser& parser,
                    SteadyClock::time_point deadline) {
  std::size_t parsed = 0;   // bytes of the head the parser has taken
  std::size_t checked = 0;  // leading bytes of the buffer already scanned
  for (;;) {
    error_code ec;
    if (buffer.size() > 0) {
      const std::size_t used = parser.put(buffer.data(), ec);
      buffer.consume(used);
      parsed += used;
      checked = used < checked ? checked - used : 0;
      if (!ec) return parsed > requestHeadLimit ? http::error::header_limit : error_code();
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
    // What is buffered is all head so far: one byte over the limit settles it.
    if (parsed + size > requestHeadLimit) return http::error::header_limit;
    const std::size_t room = requestHeadLimit + 1 - parsed - size;
    if (const error_code read = readInto(transport, buffer, std::min(room, readChunk), deadline))
      return read;  // a client that hangs up or goes silent mid-head gets nothing
  }
}

// Reads the body, if any, through the parser, which drops it.
error_code readBody(Transport& transport, beast::flat_buffer& buffer, Parser& parser,
                    SteadyClock::time_point deadline) {
  while (!parser.is_done()) {
    error_code ec;
    if (buffer.size() > 0) {
      const std::size_t used = parser.put(buffer.data(), ec);
      buffer.consume(used);
      if (ec && ec != http::error::need_more) return ec;
      if (parser.is_done()) break;
      if (!ec && used > 0) continue;
    }
    // What is left is less than the parser needs (part of a chunk's size
    // line or of a trailer): it stays in the buffer, next to the new bytes,
    // up to the size a head may have.
    if (buffer.size() >= requestHeadLimit) return http::error::bad_chunk;
    ec = readInto(transport, buffer, readChunk, deadline);
    if (ec == asio::error::eof) return http::error::partial_message;
    if (ec) return ec;
  }
  return {};
}

// A request that waits for a go-ahead before sending its body.
bool expectsContinue(const Request& request) {
  return request.version() >= 11 &&
         equalsIgnoringAsciiCase(request[http::field::expect], "100-continue");
}

error_code sendContinue(ConnectionShared& shared, Transport& transport) {
  static constexpr std::string_view goAhead = "HTTP/1.1 100 Continue\r\n\r\n";
  const asio::const_buffer buffer(goAhead.data(), goAhead.size());
  return transport.writeAll({&buffer, 1}, SteadyClock::now() + shared.timeouts.write);
}

// Why a whole head cannot be served, as a status; 0 when it can. A body
// whose last transfer coding is not chunked has no length that can be
// known, so nothing after its head can be read as a request. An HTTP/1.1
// request names its host, and no request names two.
int refusalOfHead(const Parser& parser) {
  const Request& request = parser.get();
  if (request.count(http::field::transfer_encoding) > 0 && !parser.chunked()) return 400;
  const std::size_t hosts = request.count(http::field::host);
  if (hosts > 1 || (hosts == 0 && request.version() >= 11)) return 400;
  return 0;
}

// Reads the connection's next whole request: its head, then its body. A
// status comes back for a request that is refused.
error_code readRequest(ConnectionShared& shared, Transport& transport, beast::flat_buffer& buffer,
                       Parser& parser, SteadyClock::time_point waitUntil, int& refusal) {
  if (const error_code ec = awaitRequest(transport, buffer, waitUntil)) return ec;
  const SteadyClock::time_point deadline = SteadyClock::now() + shared.timeouts.request;
  if (const error_code ec = readHead(transport, buffer, parser, deadline)) return ec;
  refusal = refusalOfHead(parser);
  if (refusal != 0 || parser.is_done()) return {};
  if (expectsContinue(parser.get())) {
    if (const error_code ec = sendContinue(shared, transport)) return ec;
  }
  return readBody(transport, buffer, parser, deadline);
}

// The handler's reply to a request, or none when it threw (noted on stdout).
std::optional<Reply> respond(ConnectionShared& shared, const std::string& client,
                             const Request& request) {
  std::optional<Reply> reply;
  try {
    std::optional<std::string_view> host;
    if (const auto field = request.find(http::field::host); field != request.end())
      host = std::string_view(field->value().data(), field->value().size());
    reply = shared.handler(request.method_string(), request.target(), host);
  } catch (const platform::IoError& e) {
    // Written out once already: a drive that goes on not answering.
    if (!e.alreadyNoted()) noteFailedRequest(shared, client, request, e.what(), &e);
    return std::nullopt;
  } catch (const std::exception& e) {
    noteFailedRequest(shared, client, request, e.what(), &e);
    return std::nullopt;
  } catch (...) {
    noteFailedRequest(shared, client, request, "unknown exception", nullptr);
    return std::nullopt;
  }
  // A failure of this route, if it had one, has ended.
  if (reply->status >= 200 && reply->status < 300)
    shared.failureNotes.succeeded(request.method_string(), requestPath(request));
  return reply;
}

Framing framingFor(const Request& request, const Reply& reply) {
  const bool keepAlive = request.keep_alive();
  Framing framing{.contentLength = reply.status != 204 && request.method_string() != "HEAD"};
  if (request.version() == 10 && keepAlive) framing.connection = ConnectionHeader::KeepAlive;
  if (request.version() >= 11 && !keepAlive) framing.connection = ConnectionHeader::Close;
  return framing;
}

// Serves the connection's next request, waiting for its first byte until
// `waitUntil`; returns false once the connection is closed.
bool serveRequest(ConnectionShared& shared, Transport& transport, beast::flat_buffer& buffer,
                  const std::string& client, SteadyClock::time_point waitUntil) {
  Parser parser;
  // The head's size is held to its limit in readHead, by a count of its own.
  parser.header_limit(2 * requestHeadLimit);
  parser.body_limit(requestBodyLimit);
  int refusal = 0;
  if (const error_code ec = readRequest(shared, transport, buffer, parser, waitUntil, refusal)) {
    if (isRefusedRequest(ec)) {
      rejectRequest(shared, transport, statusForRefusal(ec));
      transport.closeAfterRefusal(shared.timeouts.afterRefusal);
    } else {
      transport.close();
    }
    return false;
  }
  if (refusal != 0) {
    rejectRequest(shared, transport, refusal);
    transport.closeAfterRefusal(shared.timeouts.afterRefusal);
    return false;
  }
  const Request& request = parser.get();
  const std::optional<Reply> reply = respond(shared, client, request);
  if (!reply) {
    transport.drop();
    return false;
  }
  if (const error_code ec = writeReply(shared, transport, *reply, framingFor(request, *reply))) {
    // A report the client no longer waits for is no news; a failed error
    // reply is noted.
    if (reply->status >= 400) {
      console::queueStdout(httpLine("error writing reply: " + ec.message()));
    }
    transport.drop();
    return false;
  }
  if (!request.keep_alive()) {
    transport.close();
    return false;
  }
  return true;
}

// A failure outside the handler (memory running out in the middle of a
// read, say): noted, if even that can be done.
void noteConnectionFailure(const std::string& client, std::string_view what) noexcept {
  try {
    console::queueStdout(httpLine("error serving " + client + ": " + std::string(what)));
  } catch (...) {
  }
}

}  // namespace

std::string httpLine(std::string_view text) {
  std::string line(serviceName);
  line += ": http: ";
  line += text;
  line += '\n';
  return line;
}

void serveConnection(ConnectionShared& shared, Transport& transport,
                     const std::string& client) noexcept {
  try {
    beast::flat_buffer buffer;  // kept across requests: it may hold the next one
    SteadyClock::time_point waitUntil = SteadyClock::now() + shared.timeouts.firstRequest;
    while (serveRequest(shared, transport, buffer, client, waitUntil)) {
      waitUntil = SteadyClock::now() + shared.timeouts.idle;
    }
    return;
  } catch (const std::exception& e) {
    noteConnectionFailure(client, e.what());
  } catch (...) {
    noteConnectionFailure(client, "unknown exception");
  }
  transport.drop();
}

}  // namespace waymarrow
