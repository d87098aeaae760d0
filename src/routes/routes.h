#pragma once
// The service's routes: a pure function from a request's method and target to
// the reply, so every row of the reply table is testable without sockets.
// A handler's exception (a reader that cannot read its files) passes through
// to the HTTP layer, which closes the connection without a reply.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/reply.h"
#include "report/save.h"
#include "settings/settings.h"

namespace waymarrow {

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

// Routes one request once it is known to be meant for this machine (see
// http/host_check.h), whose host name is `machineName`. The host a request
// names is the authority of a target in absolute form, which takes the Host
// header's place, or else `hostHeader`: the Host header's value, none when
// the request has no Host header (HTTP/1.0 may send none; such a request is
// answered). A request for another host gets 403, and a warning naming it.
Reply routeForHost(const RouteTable& routes, std::string_view method, std::string_view target,
                   std::optional<std::string_view> hostHeader, std::string_view machineName);

}  // namespace waymarrow
