// A floor for the service's speed: the service's own HTTP layer and routes,
// where every request does only the file work a request must do (list the
// save folder, choose the newest save, read it and, for /spoiler, the log
// whole) and then sends the reply bytes built once at start-up, with no
// comparison of what it read. Run in a folder with settings.json, as the
// service is; scripts/http_bench.sh holds the service against it.
//   floor_server          the file work, then the bytes
//   floor_server stored   no file work at all: the HTTP layer alone
#include <cstdlib>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "http/server.h"
#include "platform/platform.h"
#include "routes/routes.h"
#include "settings/load_settings.h"

int main(int argc, char** argv) {
  using namespace waymarrow;
  const bool fileWork = !(argc > 1 && std::string(argv[1]) == "stored");
  platform::keepRunningOnBrokenPipes();
  platform::tuneAllocator();
  const Settings settings = loadSettings();
  // As the service does: requests are answered only when they name this machine.
  const platform::HostName machine = platform::hostName();
  RouteTable routes = makeRoutes(settings);
  try {
    for (Route& r : routes) {
      // The first inputs, whose replies the route keeps; every later request
      // reads the files again and hands on these very bytes, which the kept
      // reply is found for without comparing them.
      const RouteInputs first = r.read();
      auto read = r.read;
      r.read = [read, first, fileWork] {
        if (fileWork) read();
        return first;
      };
      route(routes, "GET", r.path);
      route(routes, "GET", r.path + "?pretty");
    }
  } catch (const std::exception& e) {
    std::cerr << "floor_server: " << e.what() << "\n";
    return 1;
  }
  std::cerr << "floor_server: "
            << serve([&routes, machineName = machine.name](std::string_view method, std::string_view target,
                                                            std::optional<std::string_view> host) {
                 return routeForHost(routes, method, target, host, machineName);
               }, 8000).text
            << "\n";
  std::_Exit(0);
}
