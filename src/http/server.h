#pragma once
// The HTTP layer: a dual-stack listener on port 8000, one thread per
// connection, requests of a connection served in order (keep-alive and
// pipelining), one write per reply. A handler that throws closes its
// connection without a reply and leaves a note on stdout.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "http/reply.h"

namespace waymarrow {

// Answers one request: its method, its target as sent, and its Host header's
// value (none when the request has no Host header).
using RequestHandler = std::function<Reply(std::string_view method, std::string_view target,
                                           std::optional<std::string_view> host)>;

// Binds, prints the start-up notice and serves until serving fails; returns
// the failure's text ("listen tcp :8000: bind: Address already in use").
std::string serve(RequestHandler handler, unsigned short port);

}  // namespace waymarrow
