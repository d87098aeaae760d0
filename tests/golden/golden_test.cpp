// The compact bodies of both routes on two inputs, held against replies
// checked in beside this file: the demo data (examples/demo) and a small
// input of odd lines (odd/: unknown doors and areas, a door paired and
// entered twice, shop portals, carriage returns, escapes and a bad UTF-8
// byte, a portal line that is not one, a save without its last line feed).
// A golden reply pins the whole report at once: every door the save does not
// name listed in its scene and counted, the totals, the order of the maps and
// the JSON text. The readers' own tests keep the rules case by case.
//
// After a deliberate change of a reply, regenerate a file from the running
// service, started in the input's folder:
//   curl -s http://127.0.0.1:8000/spoiler > tests/golden/odd.spoiler.json
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "routes/routes.h"
#include "settings/settings.h"
#include "support/reader_checks.h"

namespace waymarrow {
namespace {

namespace fs = std::filesystem;

const fs::path source = fs::path(WAYMARROW_SOURCE_DIR);

std::string fileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << "cannot open " << path;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(GoldenReplies, BothRoutesOnTheDemoAndTheOddInput) {
  const struct {
    const char* name;
    fs::path folder;
  } inputs[] = {
      {"demo", source / "examples" / "demo"},
      {"odd", source / "tests" / "golden" / "odd"},
  };
  for (const auto& input : inputs) {
    const RouteTable routes =
        makeRoutes(Settings{(input.folder / "saves").string(), (input.folder / "Spoiler.log").string()});
    for (const char* route : {"spoiler", "nospoiler"}) {
      SCOPED_TRACE(std::string(input.name) + " /" + route);
      const Reply reply = waymarrow::route(routes, "GET", std::string("/") + route);
      EXPECT_EQ(reply.status, 200);
      EXPECT_TRUE(test_support::sameText(fileText(source / "tests" / "golden" / (std::string(input.name) + "." + route + ".json")),
                           std::string(reply.body.text)));
    }
  }
}

}  // namespace
}  // namespace waymarrow
