#pragma once
// The service's routes: a function from a request's method and target (and
// the files a report route reads) to the reply, so every row of the reply
// table is testable without sockets. A handler's exception (a reader that
// cannot read its files) passes through to the HTTP layer, which closes the
// connection without a reply.
//
// A report route reads its files whole on every request; when they are the
// bytes its last reply was built from, that reply's body is sent again (see
// routes/reply_memo.h), otherwise the report is built from the bytes just
// read; /spoiler then takes what the log gave from its last build when the
// log is the same (routes/log_part_memo.h).
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/reply.h"
#include "readers/input_files.h"
#include "report/save.h"
#include "routes/reply_memo.h"
#include "settings/settings.h"

namespace waymarrow {

// The files one request of a report route has read; a route without the
// spoiler log has no log bytes.
using RouteInputs = RequestFiles;

struct Route {
  std::string path;
  std::string debugMessage;
  // Reads the files whole; throws platform::IoError as readRequestFiles does.
  std::function<RouteInputs()> read;
  // The report from what `read` gave; logs the readers' warnings.
  std::function<Save(const RouteInputs&)> build;
  // The last reply per layout (compact, indented); null when not kept.
  std::shared_ptr<ReplyMemo> compactMemo{};
  std::shared_ptr<ReplyMemo> indentedMemo{};
};

using RouteTable = std::vector<Route>;

// Whether the routes keep their last replies and what the log gave. Off only for the tests and
// benchmarks that hold the two against each other.
enum class KeepReplies { Yes, No };

// GET /spoiler and GET /nospoiler, each reader bound to its own settings copy,
// both reading through `reading` (a new one with the service's limits when
// none is given).
RouteTable makeRoutes(const Settings& settings, KeepReplies keep = KeepReplies::Yes,
                      std::shared_ptr<InputReading> reading = nullptr);

// Whether the query string asks for the indented layout: some parameter
// whose percent-decoded name is exactly "pretty".
bool wantsPretty(std::string_view query);

// Routes one request. `target` is the request target as sent (path and query).
Reply route(const RouteTable& routes, std::string_view method, std::string_view target);

// Routes one request once it is known to be meant for this machine (see
// routes/host_check.h), whose host name is `machineName`. The host a request
// names is the authority of a target in absolute form, which takes the Host
// header's place, or else `hostHeader`: the Host header's value, none when
// the request has no Host header (HTTP/1.0 may send none; such a request is
// answered). A request for another host gets 403, and a warning naming it.
Reply routeForHost(const RouteTable& routes, std::string_view method, std::string_view target,
                   std::optional<std::string_view> hostHeader, std::string_view machineName);

}  // namespace waymarrow
