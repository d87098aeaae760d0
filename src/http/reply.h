#pragma once
// What a request handler hands the HTTP layer: status, headers and body. The
// layer adds what every reply carries: the Date, the Content-Length (when the
// reply may carry one) and the Connection header the request calls for.
#include <memory>
#include <string>
#include <string_view>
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

struct Reply {
  int status = 200;
  std::vector<Header> headers{};  // sent in this order
  std::string body{};             // empty when the reply has no body
  // When it has an owner, sent instead of `body`.
  SharedText sharedBody{};

  std::string_view bodyText() const {
    return sharedBody.owner ? sharedBody.text : std::string_view(body);
  }
};

}  // namespace waymarrow
