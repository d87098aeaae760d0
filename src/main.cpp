// The service's entry point: settings, the welcome line, the two routes and
// the HTTP server, which serves until it fails.
#include <cstdlib>
#include <string>

#include "http/server.h"
#include "log/console.h"
#include "log/logger.h"
#include "platform/platform.h"
#include "routes/routes.h"
#include "settings/settings.h"

int main() {
  using namespace waymarrow;
  platform::keepRunningOnBrokenPipes();
  platform::tuneAllocator();
  const Settings settings = loadSettings();
  logger.info("Welcome to the Waymarrow!", {strField("api", ":8000")});
  const RouteTable routes = makeRoutes(settings);
  // The start-up entries come before anything a request logs.
  (void)console::flush(console::flushLimit);
  const std::string failure = serve(routes, 8000);
  logger.error("Exiting server", {errorField(failure)});
  // Connection threads may still be serving: end the process without running
  // static destructors under them, once the lines are out.
  (void)console::flush(console::flushLimit);
  platform::holdConsoleBeforeExit();
  std::_Exit(0);
}
