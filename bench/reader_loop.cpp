// Runs one route's whole work (reading, report, JSON text, body) a fixed
// number of times on a folder that make_inputs wrote, for profilers that
// want a repeatable amount of work rather than a timed loop:
//   reader_loop spoiler|nospoiler FOLDER [COUNT [pretty|compact [build|hit|miss]]]
//   valgrind --tool=callgrind --toggle-collect="waymarrow::route(*"
//       reader_loop spoiler OUT/realistic 20 compact miss
// The last word says what the route does with the replies it built: build
// (the default) keeps none and builds every reply; hit keeps them, so every
// request after the first sends the kept body; miss keeps them, but before
// each request (outside route()) the kept entry is replaced by one whose save
// differs from the file in its last byte, so every request compares all
// bytes, then builds.
#include <chrono>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>
#include <string>

#include "platform/platform.h"
#include "routes/routes.h"
#include "settings/settings.h"

int main(int argc, char** argv) {
  using namespace waymarrow;
  std::string endpoint = argc > 1 ? argv[1] : "";
  if (argc < 3 || (endpoint != "spoiler" && endpoint != "nospoiler")) {
    std::cerr << "usage: reader_loop spoiler|nospoiler FOLDER [COUNT [pretty|compact [build|hit|miss]]]\n";
    return 2;
  }
  const std::string mode = argc > 5 ? argv[5] : "build";
  if (mode != "build" && mode != "hit" && mode != "miss") {
    std::cerr << "reader_loop: the mode is build, hit or miss\n";
    return 2;
  }
  // The allocator set up as the service sets it up at start-up.
  platform::tuneAllocator();
  std::string folder = argv[2];
  long count = argc > 3 ? std::strtol(argv[3], nullptr, 10) : 100;
  if (count < 1) count = 1;
  // "pretty" asks for the indented layout, as ?pretty does.
  const bool pretty = argc > 4 && std::string(argv[4]) == "pretty";
  const std::string target = "/" + endpoint + (pretty ? "?pretty" : "");
  try {
    RouteTable routes = makeRoutes(Settings{folder + "/saves", folder + "/Spoiler.log"},
                                   mode == "build" ? KeepReplies::No : KeepReplies::Yes);
    Route& r = routes.at(endpoint == "spoiler" ? 0 : 1);
    // For "miss": inputs of the files' sizes, the save's last byte changed.
    std::shared_ptr<const std::string> otherSave;
    std::shared_ptr<const std::string> otherLog;
    std::string saveName;
    if (mode == "miss") {
      const RouteInputs read = r.read();
      std::string save(read.save.bytes.view());
      if (!save.empty()) save.back() ^= 1;
      otherSave = std::make_shared<const std::string>(std::move(save));
      otherLog = std::make_shared<const std::string>(read.log.view());
      saveName = read.save.name;
    }
    std::size_t bytes = 0;
    auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < count; ++i) {
      if (mode == "miss") {
        auto memo = std::make_shared<ReplyMemo>();
        memo->publish({.saveName = saveName,
                       .save = *otherSave,
                       .log = *otherLog,
                       .saveOwner = otherSave,
                       .logOwner = otherLog},
                      SharedText{}, {});
        (pretty ? r.indentedMemo : r.compactMemo) = std::move(memo);
      }
      Reply reply = route(routes, "GET", target);
      if (reply.status != 200) {
        std::cerr << "reader_loop: status " << reply.status << "\n";
        return 1;
      }
      bytes = reply.body.text.size();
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
