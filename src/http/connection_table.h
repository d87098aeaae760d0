#pragma once
// The connections a listener holds, counted in all and per client address,
// and which of them wait idle for a request. The listener asks it whether a
// new connection may come in: at a cap the oldest idle connection is ended
// to make room (its thread wakes to the end of its stream and closes it),
// and with none idle the new one is refused. So descriptors and threads stay
// bounded, and one device cannot take them all. Safe for the listener and
// every connection thread at once.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include <boost/asio/ip/address.hpp>

#include "http/connection.h"

namespace waymarrow {

struct ConnectionLimits {
  std::size_t total = 4096;
  // From one client address. Loopback connections count only towards
  // `total`: every program on this machine shares that address, the
  // player's own tracker and browser among them.
  std::size_t perClient = 256;
};

// Descriptors kept back from connections, for the files requests read, the
// listener and the standard streams.
inline constexpr std::uint64_t descriptorReserve = 64;
// Connections at most, whatever the descriptor limit: each holds a thread.
inline constexpr std::size_t connectionCeiling = 4096;

// The limits for a process that may hold `descriptorLimit` descriptors;
// none where there is no such limit (Windows): then the ceiling.
ConnectionLimits connectionLimitsFor(std::optional<std::uint64_t> descriptorLimit);

class ConnectionTable {
 public:
  // A connection's place in the table, held by its thread; giving it up
  // (destruction) counts the connection out. An empty ticket tracks nothing.
  class Ticket {
   public:
    Ticket() = default;
    Ticket(Ticket&& other) noexcept;
    Ticket& operator=(Ticket&& other) noexcept;
    ~Ticket();
    // Whether the connection now waits for a request of which nothing has
    // come. While it does, the table may end it for a new connection; once
    // it says it no longer waits, the table never touches its socket again.
    void setIdle(bool idle);

   private:
    friend class ConnectionTable;
    Ticket(ConnectionTable* table, std::uint64_t id) : table_(table), id_(id) {}
    ConnectionTable* table_ = nullptr;
    std::uint64_t id_ = 0;
  };

  struct Admission {
    bool admitted = false;
    Ticket ticket;
    // A note for stdout when a cap was met, at most one a minute for each
    // cap (total, per client) and counting those left unwritten; else empty.
    std::string note;
  };

  // `endSocket` ends an idle connection's socket so that its thread wakes
  // (platform::shutdownSocket when serving; tests watch it instead).
  explicit ConnectionTable(ConnectionLimits limits,
                           std::function<void(std::uintptr_t)> endSocket);

  // A new connection from `client` on `socketHandle`.
  Admission admit(const boost::asio::ip::address& client, std::uintptr_t socketHandle,
                  SteadyClock::time_point now = SteadyClock::now());

  std::size_t openCount() const;

 private:
  struct Entry {
    std::uintptr_t socket = 0;
    std::string client;  // empty for loopback: held to no per-client cap
    std::optional<std::uint64_t> idleSince;  // an order, not a time
  };
  struct Client {
    std::size_t open = 0;
    std::map<std::uint64_t, std::uint64_t> idle;  // idle order -> entry id
  };
  // Notes of one cap: when the last was written, and the times since.
  struct NoteThrottle {
    std::optional<SteadyClock::time_point> last;
    std::size_t unwritten = 0;
    std::string note(std::string text, SteadyClock::time_point now);
  };

  void setIdle(std::uint64_t id, bool idle);
  void release(std::uint64_t id);
  void endIdle(std::uint64_t id);  // with the lock held
  void forget(std::uint64_t id);   // with the lock held

  const ConnectionLimits limits_;
  const std::function<void(std::uintptr_t)> endSocket_;
  mutable std::mutex mutex_;
  std::unordered_map<std::uint64_t, Entry> entries_;
  std::unordered_map<std::string, Client> clients_;
  std::map<std::uint64_t, std::uint64_t> idle_;  // idle order -> entry id
  std::uint64_t nextId_ = 1;
  std::uint64_t nextIdle_ = 0;
  NoteThrottle totalNotes_, clientNotes_;
};

}  // namespace waymarrow
