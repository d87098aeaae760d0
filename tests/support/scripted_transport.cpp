#include "support/scripted_transport.h"

#include <algorithm>
#include <cstring>
#include <new>

#include <boost/asio/error.hpp>

namespace waymarrow::test_support {

boost::system::error_code ScriptedTransport::readSome(boost::asio::mutable_buffer into,
                                                      SteadyClock::time_point, std::size_t& count) {
  if (throwOnRead) throw std::bad_alloc();
  while (next_ < pieces_.size() && offset_ == pieces_[next_].size()) {
    ++next_;
    offset_ = 0;
  }
  if (next_ == pieces_.size()) return boost::asio::error::eof;
  const std::string& piece = pieces_[next_];
  count = std::min(into.size(), piece.size() - offset_);
  std::memcpy(into.data(), piece.data() + offset_, count);
  offset_ += count;
  largestRead = std::max(largestRead, into.size());
  return {};
}

boost::system::error_code ScriptedTransport::writeAll(
    std::span<const boost::asio::const_buffer> buffers, SteadyClock::time_point) {
  if (endings > 0) writtenAfterEnd = true;
  for (const auto& b : buffers) written.append(static_cast<const char*>(b.data()), b.size());
  return {};
}

std::vector<std::string> cut(const std::string& text, std::size_t size) {
  if (size == 0) return {text};
  std::vector<std::string> pieces;
  for (std::size_t at = 0; at < text.size(); at += size) pieces.push_back(text.substr(at, size));
  return pieces;
}

}  // namespace waymarrow::test_support
