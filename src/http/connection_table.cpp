#include "http/connection_table.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include <boost/asio/ip/address_v4.hpp>

namespace waymarrow {

namespace {

constexpr auto noteInterval = std::chrono::minutes(1);

// A client over IPv4 on the dual-stack socket shows as ::ffff:a.b.c.d: the
// same client as a.b.c.d.
boost::asio::ip::address plainAddress(const boost::asio::ip::address& address) {
  namespace ip = boost::asio::ip;
  if (address.is_v6() && address.to_v6().is_v4_mapped())
    return ip::make_address_v4(ip::v4_mapped, address.to_v6());
  return address;
}

}  // namespace

ConnectionLimits connectionLimitsFor(std::optional<std::uint64_t> descriptorLimit) {
  ConnectionLimits limits;
  if (descriptorLimit) {
    // A limit too small for the reserve still leaves half for connections.
    const std::uint64_t room = *descriptorLimit > 2 * descriptorReserve
                                   ? *descriptorLimit - descriptorReserve
                                   : std::max<std::uint64_t>(*descriptorLimit / 2, 1);
    limits.total = static_cast<std::size_t>(std::min<std::uint64_t>(room, connectionCeiling));
  } else {
    limits.total = connectionCeiling;
  }
  limits.perClient = std::min(limits.perClient, limits.total);
  return limits;
}

ConnectionTable::Ticket::Ticket(Ticket&& other) noexcept
    : table_(std::exchange(other.table_, nullptr)), id_(other.id_) {}

ConnectionTable::Ticket& ConnectionTable::Ticket::operator=(Ticket&& other) noexcept {
  if (this != &other) {
    if (table_ != nullptr) table_->release(id_);
    table_ = std::exchange(other.table_, nullptr);
    id_ = other.id_;
  }
  return *this;
}

ConnectionTable::Ticket::~Ticket() {
  if (table_ != nullptr) table_->release(id_);
}

void ConnectionTable::Ticket::setIdle(bool idle) {
  if (table_ != nullptr) table_->setIdle(id_, idle);
}

std::string ConnectionTable::NoteThrottle::note(std::string text, SteadyClock::time_point now) {
  if (last && now - *last < noteInterval) {
    ++unwritten;
    return {};
  }
  if (unwritten > 0) text += "; " + std::to_string(unwritten) + " more since the last note";
  last = now;
  unwritten = 0;
  return text;
}

ConnectionTable::ConnectionTable(ConnectionLimits limits,
                                 std::function<void(std::uintptr_t)> endSocket)
    : limits_{std::max<std::size_t>(limits.total, 1), std::max<std::size_t>(limits.perClient, 1)},
      endSocket_(std::move(endSocket)) {}

ConnectionTable::Admission ConnectionTable::admit(const boost::asio::ip::address& client,
                                                  std::uintptr_t socketHandle,
                                                  SteadyClock::time_point now) {
  const boost::asio::ip::address address = plainAddress(client);
  const std::string key = address.is_loopback() ? std::string() : address.to_string();
  Admission admission;
  std::lock_guard lock(mutex_);
  if (!key.empty()) {
    if (const auto found = clients_.find(key);
        found != clients_.end() && found->second.open >= limits_.perClient) {
      const std::string reached = "connection limit for " + key + " reached (" +
                                  std::to_string(found->second.open) + " open";
      if (found->second.idle.empty()) {
        admission.note = clientNotes_.note(reached + ", none idle): a new connection was refused", now);
        return admission;
      }
      endIdle(found->second.idle.begin()->second);
      admission.note =
          clientNotes_.note(reached + "): its oldest idle connection was closed for a new one", now);
    }
  }
  if (entries_.size() >= limits_.total) {
    const std::string reached = "connection limit reached (" + std::to_string(entries_.size()) + " open";
    if (idle_.empty()) {
      admission.note = totalNotes_.note(
          reached + ", none idle): a new connection from " + address.to_string() + " was refused", now);
      return admission;
    }
    endIdle(idle_.begin()->second);
    admission.note =
        totalNotes_.note(reached + "): the oldest idle connection was closed for a new one", now);
  }
  const std::uint64_t id = nextId_++;
  entries_.emplace(id, Entry{.socket = socketHandle, .client = key, .idleSince = std::nullopt});
  if (!key.empty()) ++clients_[key].open;
  admission.admitted = true;
  admission.ticket = Ticket(this, id);
  return admission;
}

std::size_t ConnectionTable::openCount() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

void ConnectionTable::setIdle(std::uint64_t id, bool idle) {
  std::lock_guard lock(mutex_);
  const auto found = entries_.find(id);
  if (found == entries_.end()) return;  // already ended for a new connection
  Entry& entry = found->second;
  if (idle == entry.idleSince.has_value()) return;
  if (idle) {
    entry.idleSince = nextIdle_++;
    idle_.emplace(*entry.idleSince, id);
    if (!entry.client.empty()) clients_[entry.client].idle.emplace(*entry.idleSince, id);
  } else {
    idle_.erase(*entry.idleSince);
    if (!entry.client.empty()) clients_[entry.client].idle.erase(*entry.idleSince);
    entry.idleSince.reset();
  }
}

void ConnectionTable::release(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  forget(id);
}

void ConnectionTable::endIdle(std::uint64_t id) {
  const auto found = entries_.find(id);
  if (found == entries_.end()) return;
  // Its thread waits on the socket and has not closed it: it wakes to the
  // end of the stream, closes it and gives its ticket up, which then finds
  // nothing left to count.
  endSocket_(found->second.socket);
  forget(id);
}

void ConnectionTable::forget(std::uint64_t id) {
  const auto found = entries_.find(id);
  if (found == entries_.end()) return;
  const Entry& entry = found->second;
  if (entry.idleSince) idle_.erase(*entry.idleSince);
  if (!entry.client.empty()) {
    const auto client = clients_.find(entry.client);
    if (entry.idleSince) client->second.idle.erase(*entry.idleSince);
    if (--client->second.open == 0) clients_.erase(client);
  }
  entries_.erase(found);
}

}  // namespace waymarrow
