#pragma once
// Realistic inputs for the benchmarks, made from the game's own tables so
// every area and door name is one the readers know: a spoiler log (seed,
// "Major Items", check lines of all 66 areas with found and not-found marks,
// every entrance pair) and a save (mode flags, seed, scene lines, portal
// lines in the order a player could walk them, unrelated lines). Output is a
// pure function of the size and the seed.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace waymarrow::bench {

struct InputSize {
  std::string_view name;
  int checkLines;      // check lines in the spoiler log
  int majorItems;      // tab-led lines under "Major Items"
  int portalLines;     // "randomizer entered portal" lines in the save
  int otherSaveLines;  // save lines that the readers ignore
  // Check lines switch area on every line instead of coming area by area:
  // nothing in the log's format promises grouping.
  bool interleaved = false;
};

// small, realistic (~1,500 check lines, ~84 KB log, ~100 portal lines) and
// large (~15,000 check lines), in this order.
std::span<const InputSize> inputSizes();

// Logs of 10,000, 20,000 and 40,000 check lines with the areas alternating
// line by line ("interleaved-10000" ...), with the realistic save.
std::span<const InputSize> interleavedSizes();

// The size of that name (of either list); throws std::invalid_argument when there is none.
const InputSize& inputSize(std::string_view name);

inline constexpr std::uint64_t defaultSeed = 0x5eed'1739'2044'81ULL;

struct GeneratedInput {
  std::string seed;          // the run's seed, as both files write it
  std::string spoilerLog;    // Spoiler.log
  std::string saveName;      // the newest save's file name
  std::string save;          // its content
  int checkLines = 0;        // what the log holds, for the benchmarks' counters
  int entranceLines = 0;
  int portalLines = 0;       // what the save holds
};

GeneratedInput generateInput(const InputSize& size, std::uint64_t seed = defaultSeed);

// Writes <out>/<size>/settings.json (relative paths), <out>/<size>/Spoiler.log
// and <out>/<size>/saves/: the generated save, newest, and two older slots.
// Returns the folder <out>/<size>. Throws std::filesystem::filesystem_error
// or std::runtime_error when a file cannot be written.
std::string writeInput(const std::string& out, const InputSize& size,
                       std::uint64_t seed = defaultSeed);

}  // namespace waymarrow::bench
