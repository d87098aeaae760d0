#pragma once
// One client connection: its requests read in order (keep-alive and
// pipelining), each head and body within its time and size limits, bodies
// dropped as they arrive, each reply written in one gather write. The bytes
// come and go through a Transport: the socket when serving, memory in tests
// and the fuzzer.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <boost/asio/buffer.hpp>
#include <boost/system/error_code.hpp>

#include "http/failure_notes.h"
#include "http/reply.h"

namespace waymarrow {

// Answers one request, given its method and target as sent and its Host
// header's value (none when the request has no Host header). It may throw:
// the connection then closes without a reply.
using Handler = std::function<Reply(std::string_view method, std::string_view target,
                                    std::optional<std::string_view> host)>;

using SteadyClock = std::chrono::steady_clock;

// After a refused request, what the client may still be sending is read and
// dropped for a moment before the connection closes, so that closing with
// unread bytes does not reset the connection before the client has read the
// refusal: for up to `time` and `bytes`, whichever comes first. A client
// still sending gets to read the refusal, one that keeps sending is cut off.
struct Linger {
  std::chrono::milliseconds time = std::chrono::seconds(1);
  std::size_t bytes = 1024 * 1024;
};

// How long a connection may keep its thread without getting on.
struct Timeouts {
  // A new connection's first request: until its first byte.
  std::chrono::milliseconds firstRequest = std::chrono::seconds(60);
  // A request from its first byte until its head and body are in.
  std::chrono::milliseconds request = std::chrono::seconds(60);
  // A reply's write, from its first byte to its last, however slowly the
  // client reads.
  std::chrono::milliseconds write = std::chrono::seconds(60);
  // A kept-alive connection between a reply and the next request's first byte.
  std::chrono::milliseconds idle = std::chrono::minutes(5);
  // After a refused request, before the connection closes.
  Linger afterRefusal{};
};

// Size limits of a request.
inline constexpr std::size_t requestHeadLimit = 64 * 1024;  // request line to blank line
inline constexpr std::uint64_t requestBodyLimit = 1024 * 1024;

// Where a connection's bytes come from and go to.
class Transport {
 public:
  virtual ~Transport() = default;
  // Reads at least one byte into `into`, waiting until `deadline` at most
  // (then fails with asio::error::timed_out); asio::error::eof at the end.
  virtual boost::system::error_code readSome(boost::asio::mutable_buffer into,
                                             SteadyClock::time_point deadline,
                                             std::size_t& count) = 0;
  // Writes all of `buffers`; fails with asio::error::timed_out once
  // `deadline` has passed before the last byte was written.
  virtual boost::system::error_code writeAll(std::span<const boost::asio::const_buffer> buffers,
                                             SteadyClock::time_point deadline) = 0;
  // Ends the connection after what was written: the client reads to the end.
  virtual void close() = 0;
  // Ends the connection after a refused request: what was written goes
  // out, and what the client may still be sending is read and dropped as
  // `linger` says.
  virtual void closeAfterRefusal(const Linger& linger) = 0;
  // Ends the connection at once, for a request that gets no reply.
  virtual void drop() = 0;
  // Told when the connection starts and stops waiting for a request of
  // which nothing has come: while it waits, the listener may end it to make
  // room for a new connection (its read then ends as if the client had hung
  // up). Nothing to do where no listener counts connections.
  virtual void setIdle(bool idle) { (void)idle; }
};

// What every connection of a listener shares.
struct ConnectionShared {
  Handler handler;
  Timeouts timeouts{};
  // Which entries about failed requests are written, and which counted.
  FailureNotes failureNotes{};
};

// A line of the HTTP layer on stdout: "waymarrow: http: " + text + "\n".
std::string httpLine(std::string_view text);

// Serves the connection until it closes; `client` names it in notes
// ("127.0.0.1:51234"). Any failure ends only this connection, with a note on
// stdout (for a failed handler, as failureNotes lets it; see
// http/failure_entry.h for its form).
void serveConnection(ConnectionShared& shared, Transport& transport,
                     const std::string& client) noexcept;

}  // namespace waymarrow
