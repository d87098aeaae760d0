// Runs one route's whole work (reader, JSON text, body) a fixed number of
// times on a folder that make_inputs wrote, for profilers that want a
// repeatable amount of work rather than a timed loop:
//   reader_loop spoiler|nospoiler FOLDER [COUNT [pretty]]
//   valgrind --tool=callgrind --toggle-collect="waymarrow::parseWithSpoiler*"
//       reader_loop spoiler OUT/realistic 20
#include <chrono>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>

#include "platform/platform.h"
#include "routes/routes.h"
#include "settings/settings.h"

int main(int argc, char** argv) {
  using namespace waymarrow;
  std::string endpoint = argc > 1 ? argv[1] : "";
  if (argc < 3 || (endpoint != "spoiler" && endpoint != "nospoiler")) {
    std::cerr << "usage: reader_loop spoiler|nospoiler FOLDER [COUNT [pretty]]\n";
    return 2;
  }
  // The allocator set up as the service sets it up at start-up.
  platform::tuneAllocator();
  std::string folder = argv[2];
  long count = argc > 3 ? std::strtol(argv[3], nullptr, 10) : 100;
  if (count < 1) count = 1;
  // "pretty" asks for the indented layout, as ?pretty does.
  const std::string target = "/" + endpoint + (argc > 4 && std::string(argv[4]) == "pretty" ? "?pretty" : "");
  try {
    RouteTable routes = makeRoutes(Settings{folder + "/saves", folder + "/Spoiler.log"});
    std::size_t bytes = 0;
    auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < count; ++i) {
      Reply reply = route(routes, "GET", target);
      if (reply.status != 200) {
        std::cerr << "reader_loop: status " << reply.status << "\n";
        return 1;
      }
      bytes = reply.body.size();
    }
    std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
    std::cout << count << " x GET " << target << ": " << took.count() / static_cast<double>(count)
              << " us each, body " << bytes << " bytes\n";
  } catch (const std::exception& e) {
    std::cerr << "reader_loop: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
