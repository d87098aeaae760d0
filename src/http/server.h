#pragma once
// The HTTP layer: a dual-stack listener on port 8000, one thread per
// connection, requests of a connection served in order (keep-alive and
// pipelining), one write per reply. A handler that throws closes its
// connection without a reply and leaves a note on stdout.
#include <string>

#include "routes/routes.h"

namespace waymarrow {

// Binds, prints the start-up notice and serves until serving fails; returns
// the failure's text ("listen tcp :8000: bind: Address already in use").
std::string serve(const RouteTable& routes, unsigned short port);

}  // namespace waymarrow
