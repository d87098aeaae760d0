#pragma once
// The HTTP listener: a dual-stack socket on the port, one thread per
// connection, each served as connection.h says. A handler that throws
// closes its connection without a reply and leaves a note on stdout.
#include <string>

#include "http/connection.h"

namespace waymarrow {

// What ended serving.
struct ServeFailure {
  std::string text;  // "listen tcp :8000: bind: Address already in use"
  // The port could not be bound as another program holds it: bound
  // already, or held for its own use (Windows then says access denied).
  bool portTaken = false;
};

// Binds, prints the start-up notice and serves until serving fails; returns
// that failure. The service always runs with the default time-outs; tests
// pass short ones.
ServeFailure serve(Handler handler, unsigned short port, const Timeouts& timeouts = {});

}  // namespace waymarrow
