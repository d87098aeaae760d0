// The service's entry point: settings, the welcome line, the two routes and
// the HTTP server, which serves until it fails.
#include <optional>
#include <string>
#include <string_view>

#include "http/server.h"
#include "log/logger.h"
#include "platform/platform.h"
#include "routes/routes.h"
#include "settings/load_settings.h"

int main() {
  using namespace waymarrow;
  platform::keepRunningOnBrokenPipes();
  platform::tuneAllocator();
  if (const platform::SystemError failure = platform::raiseOpenFileLimit(); failure.failed())
    logger.warn("Cannot raise the limit on open files", {errorField(failure.text())});
  const Settings settings = loadSettings();
  // Read once: requests are answered only when they name this machine.
  const platform::HostName machine = platform::hostName();
  if (machine.error.failed()) {
    logger.warn("Cannot read this machine's name: other devices must use its address",
                {errorField(machine.error.text())});
  }
  logger.info("Welcome to the Waymarrow!", {strField("api", ":8000")});
  const RouteTable routes = makeRoutes(settings);
  // The start-up entries come before anything a request logs.
  (void)flushStandardStreams(flushLimit);
  const ServeFailure failure = serve(
      [routes, machineName = machine.name](std::string_view method, std::string_view target,
                                           std::optional<std::string_view> host) {
        return routeForHost(routes, method, target, host, machineName);
      },
      8000);
  if (failure.portTaken) {
    logger.error("Exiting server", {errorField(failure.text)},
                 OnTerminal{"Port 8000 is taken: is waymarrow already running? Its window may be behind "
                            "another one. If not, another program uses port 8000: close it, then start "
                            "waymarrow again."});
  } else {
    logger.error("Exiting server", {errorField(failure.text)});
  }
  // Connection threads may still be serving: end the process without running
  // static destructors under them, once the lines are out.
  (void)flushStandardStreams(flushLimit);
  platform::holdConsoleBeforeExit();
  platform::endProcess(0);
}
