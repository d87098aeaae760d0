// The service's entry point: settings, the welcome line, the two routes and
// the HTTP server, which serves until it fails.
#include <cstdlib>
#include <string>
#include <string_view>

#include "http/server.h"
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
  const std::string failure = serve(
      [&routes](std::string_view method, std::string_view target) {
        return route(routes, method, target);
      },
      8000);
  logger.error("Exiting server", {errorField(failure)});
  // Connection threads may still be serving: end the process without running
  // static destructors under them. Every line has already been written.
  platform::holdConsoleBeforeExit();
  std::_Exit(0);
}
