#pragma once
// The HTTP listener: a dual-stack socket on the port, one thread per
// connection, each served as connection.h says. A handler that throws
// closes its connection without a reply and leaves a note on stdout.
#include <string>

#include "http/connection.h"

namespace waymarrow {

// Binds, prints the start-up notice and serves until serving fails; returns
// the failure's text ("listen tcp :8000: bind: Address already in use").
// The service always runs with the default time-outs; tests pass short ones.
std::string serve(Handler handler, unsigned short port, const Timeouts& timeouts = {});

}  // namespace waymarrow
