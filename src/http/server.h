#pragma once
// The HTTP layer: a dual-stack listener on port 8000, one thread per
// connection, requests of a connection served in order (keep-alive and
// pipelining), one write per reply. A handler that throws closes its
// connection without a reply and leaves a note on stdout.
#include <functional>
#include <string>
#include <string_view>

#include "http/reply.h"

namespace waymarrow {

// Answers one request, given its method and target as sent. It may throw:
// the connection then closes without a reply.
using Handler = std::function<Reply(std::string_view method, std::string_view target)>;

// Binds, prints the start-up notice and serves until serving fails; returns
// the failure's text ("listen tcp :8000: bind: Address already in use").
std::string serve(Handler handler, unsigned short port);

}  // namespace waymarrow
