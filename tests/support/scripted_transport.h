#pragma once
// A client connection played from memory, for driving the HTTP layer's
// connection code without sockets: the pieces it sends, one per read, then
// the end of the stream. What the connection writes, and how it ends, are
// kept for the test to read.
#include <cstddef>
#include <string>
#include <vector>

#include "http/connection.h"

namespace waymarrow::test_support {

class ScriptedTransport final : public Transport {
 public:
  explicit ScriptedTransport(std::vector<std::string> pieces) : pieces_(std::move(pieces)) {}

  boost::system::error_code readSome(boost::asio::mutable_buffer into, SteadyClock::time_point,
                                     std::size_t& count) override;
  boost::system::error_code writeAll(std::span<const boost::asio::const_buffer> buffers,
                                     SteadyClock::time_point) override;
  void close() override { end("closed"); }
  void closeAfterRefusal(const Linger&) override { end("refused"); }
  void drop() override { end("dropped"); }
  void setIdle(bool now) override {
    idle = now;
    if (now) ++idleWaits;
  }

  std::string written;
  std::string ended;  // "", "closed", "refused" or "dropped": the last ending
  int endings = 0;    // how often the connection was ended
  bool writtenAfterEnd = false;
  std::size_t largestRead = 0;
  bool throwOnRead = false;  // each read throws std::bad_alloc
  bool idle = false;         // as the connection last said
  int idleWaits = 0;
  bool endedWhileIdle = false;  // the listener could then end a closed socket

 private:
  void end(const char* how) {
    ++endings;
    if (idle) endedWhileIdle = true;
    ended = how;
  }
  std::vector<std::string> pieces_;
  std::size_t next_ = 0;
  std::size_t offset_ = 0;
};

// `text` cut into pieces of `size` bytes (all of it at once for 0).
std::vector<std::string> cut(const std::string& text, std::size_t size);

}  // namespace waymarrow::test_support
