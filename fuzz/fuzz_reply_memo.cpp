// Kept replies against building every reply: the input is a program of
// steps over one folder (write a save or the log from fuzzed bytes, change
// one byte, remove a file, make the other save the newer one) and requests of
// either route in either layout. Every request goes to routes that keep their
// replies (once or twice in a row, so both the build and the kept reply are
// met) and to routes that build every reply; the two must give the same
// status, headers and body, or the same failure, and log the same entries
// (level, caller, message, fields, stack), as the logger has them before
// sampling.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "byte_source.h"
#include "log/logger.h"
#include "property.h"
#include "routes/routes.h"
#include "support/file_setup.h"
#include "support/route_outcome.h"
#include "support/temp_dir.h"

using namespace waymarrow;

namespace {

namespace fs = std::filesystem;

// Texts the steps start from, so that most programs reach the readers'
// interesting lines (and their warnings) without having to find them.
constexpr std::string_view baseSaves[] = {
    "seed|31337\nrandomizer|1\nrandomizer entrance rando enabled|1\n"
    "last spawn scene name|Overworld Redux\n"
    "randomizer entered portal Cube Cave Exit|1\n"
    "randomizer entered portal Nowhere Door|1\n"
    "randomizer entered portal Windmill Exit|1\n",
    "seed|31337\nrandomizer|1\nrandomizer ER fixed shop|1\n"
    "last spawn scene name|No Such Scene\n"
    "randomizer entered portal Windmill Shop|1\nrandomizer entered portal Shop Portal|1\n",
    "",
};
constexpr std::string_view baseLogs[] = {
    "Seed: 31337\n"
    "\tx Cube Cave - Holy Cross Chest: Fairy\n"
    "\t- Overworld - [West] Chest: Sword\n"
    "\t- Cube Cave Exit -- Stick House Exit\n"
    "\t- Nowhere Door -- Windmill Shop\n",
    "Seed: 1\n",
};
constexpr const char* targets[] = {"/spoiler", "/spoiler?pretty", "/nospoiler", "/nospoiler?pretty"};
constexpr const char* saveNames[] = {"Slot_0.tunic", "Slot_1.tunic"};

using test_support::RouteOutcome;
using test_support::routeOutcome;

std::string readText(const fs::path& path) {
  std::string text;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return text;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
  std::fclose(file);
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const test_support::TempDir scratch("fuzz-memo");
  const fs::path saves = scratch.path() / "saves";
  const fs::path log = scratch.path() / "Spoiler.log";
  fs::remove_all(saves);
  fs::create_directory(saves);
  fs::remove(log);
  const Settings settings{saves.string(), log.string()};
  // Fresh tables per input: what one input kept must not meet the next.
  const RouteTable kept = makeRoutes(settings);
  const RouteTable built = makeRoutes(settings, KeepReplies::No);

  fuzz::ByteSource in(data, size);
  // Short programs: an error entry resolves its stack, which is slow.
  for (int step = 0; step < 24 && !in.empty(); ++step) {
    const std::uint8_t op = in.byte();
    const fs::path savePath = saves / saveNames[op >> 7];
    switch (op % 8) {
      case 0:  // a save: a base text and fuzzed bytes after it
        scratch.write("saves/" + std::string(saveNames[op >> 7]),
                      std::string(baseSaves[in.below(std::size(baseSaves))]) + in.text());
        break;
      case 1:  // the log, likewise
        scratch.write("Spoiler.log", std::string(baseLogs[in.below(std::size(baseLogs))]) + in.text());
        break;
      case 2: {  // one byte of a save or of the log changed, the size kept
        const fs::path path = in.flag() ? log : savePath;
        std::string text = readText(path);
        if (text.empty()) break;
        text[in.below(256) * text.size() / 256] ^= static_cast<char>(in.byte() | 1);
        scratch.write(fs::relative(path, scratch.path()).string(), text);
        break;
      }
      case 3:  // a file removed
        fs::remove(in.flag() ? log : savePath);
        break;
      case 4:  // this save made the older one
        if (fs::exists(savePath)) test_support::setEntryTime(savePath.string(), 1'500'000'000 + in.byte(), 0);
        break;
      default: {  // a request, sent to the kept routes once or twice in a row
        const char* target = targets[in.below(std::size(targets))];
        const int repeats = in.flag() ? 2 : 1;
        for (int r = 0; r < repeats; ++r) {
          // One call site for both, so that error entries carry one stack.
          RouteOutcome outcomes[2];
          for (int which = 0; which < 2; ++which) outcomes[which] = routeOutcome(which == 0 ? built : kept, target);
          fuzz::check(outcomes[0].status == outcomes[1].status, target, "the kept routes give another status");
          fuzz::check(outcomes[0].body == outcomes[1].body, target, "the kept routes give another body");
          fuzz::check(outcomes[0].failure == outcomes[1].failure, target, "the kept routes fail otherwise");
          fuzz::check(outcomes[0].log == outcomes[1].log, target, "the kept routes log other entries");
          fuzz::check(outcomes[0] == outcomes[1], target, "the kept routes give other headers");
        }
      }
    }
  }
  return 0;
}
