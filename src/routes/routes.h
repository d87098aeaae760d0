#pragma once
// The service's routes: a pure function from a request's method and target to
// the reply, so every row of the reply table is testable without sockets.
// A handler's exception (a reader that cannot read its files) passes through
// to the HTTP layer, which closes the connection without a reply.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "report/save.h"
#include "settings/settings.h"

namespace waymarrow {

// One header line of a reply, as sent. Every header a route sets is one of
// the service's constant texts, so a reply refers to them instead of
// copying them per request.
struct Header {
  std::string_view name;
  std::string_view value;
  friend bool operator==(const Header&, const Header&) = default;
};

// A route's whole reply but for what the HTTP layer adds to every reply: the
// Date, the Content-Length (when the reply may carry one) and the Connection
// header the request calls for.
struct Reply {
  int status = 200;
  std::vector<Header> headers{};  // sent in this order
  std::string body{};             // empty when the reply has no body
};

struct Route {
  std::string path;
  std::string debugMessage;
  std::function<Save()> reader;
};

using RouteTable = std::vector<Route>;

// GET /spoiler and GET /nospoiler, each reader bound to its own settings copy.
RouteTable makeRoutes(const Settings& settings);

// Whether the query string asks for the indented layout: some parameter
// whose percent-decoded name is exactly "pretty".
bool wantsPretty(std::string_view query);

// Routes one request. `target` is the request target as sent (path and query).
Reply route(const RouteTable& routes, std::string_view method, std::string_view target);

}  // namespace waymarrow
