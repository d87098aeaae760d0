#pragma once
// What a request handler hands the HTTP layer: status, headers and body. The
// layer adds what every reply carries: the Date, the Content-Length (when the
// reply may carry one) and the Connection header the request calls for.
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace waymarrow {

// One header line of a reply, as sent. Every header a handler sets is one of
// the service's constant texts, so a reply refers to them instead of copying
// them per request.
struct Header {
  std::string_view name;
  std::string_view value;
  friend bool operator==(const Header&, const Header&) = default;
};

// Text in a buffer that `owner` keeps alive, whatever its type: a body built
// once and shared by the replies that send it, without a copy.
struct SharedText {
  std::shared_ptr<const void> owner{};
  std::string_view text{};
};

// `text` in a buffer of its own.
inline SharedText sharedText(std::string text) {
  auto owner = std::make_shared<const std::string>(std::move(text));
  const std::string_view view = *owner;
  return {std::move(owner), view};
}

struct Reply {
  int status = 200;
  std::vector<Header> headers{};  // sent in this order
  SharedText body{};              // empty when the reply has no body
};

}  // namespace waymarrow
