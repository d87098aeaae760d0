#pragma once
// The HTTP listener: a dual-stack socket on the port, one thread per
// connection up to the caps, each served as connection.h says. A handler that throws
// closes its connection without a reply and leaves a note on stdout.
#include <string>

#include "http/connection.h"
#include "http/connection_table.h"

namespace waymarrow {

// What ended serving.
struct ServeFailure {
  std::string text;  // "listen tcp :8000: bind: Address already in use"
  // The port could not be bound as another program holds it: bound
  // already, or held for its own use (Windows then says access denied).
  bool portTaken = false;
};

// The caps for this process: from its descriptor limit as it is now (call
// after platform::raiseOpenFileLimit), or the fixed ceiling where the
// system has no such limit.
ConnectionLimits defaultConnectionLimits();

// Binds, prints the start-up notice and serves until serving fails; returns
// that failure. Connections past the caps are let in only in place of idle
// ones (see http/connection_table.h). The service always runs with the
// default time-outs and caps; tests pass short and small ones.
ServeFailure serve(Handler handler, unsigned short port, const Timeouts& timeouts = {},
                   const ConnectionLimits& limits = defaultConnectionLimits());

}  // namespace waymarrow
