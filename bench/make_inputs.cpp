// Writes the benchmark inputs: make_inputs OUT [SIZE...]
// For each size (small, realistic, large; all when none is named; or
// interleaved-10000, interleaved-20000, interleaved-40000) it writes
// OUT/SIZE/settings.json, OUT/SIZE/Spoiler.log and OUT/SIZE/saves/*.tunic,
// so the service can be started in OUT/SIZE as it is.
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "inputs.h"

int main(int argc, char** argv) {
  using namespace waymarrow::bench;
  if (argc < 2 || std::string(argv[1]) == "-h" || std::string(argv[1]) == "--help") {
    std::cerr << "usage: make_inputs OUT [small|realistic|large|interleaved-N ...]\n";
    return 2;
  }
  try {
    std::vector<const InputSize*> chosen;
    for (int i = 2; i < argc; ++i) chosen.push_back(&inputSize(argv[i]));
    if (chosen.empty())
      for (const auto& size : inputSizes()) chosen.push_back(&size);
    for (const InputSize* size : chosen) {
      GeneratedInput input = generateInput(*size);
      std::string folder = writeInput(argv[1], *size);
      std::cout << folder << ": Spoiler.log " << input.spoilerLog.size() << " bytes, "
                << input.checkLines << " check lines, " << input.entranceLines
                << " entrance lines; " << input.saveName << " " << input.save.size() << " bytes, "
                << input.portalLines << " portal lines\n";
    }
  } catch (const std::exception& e) {
    std::cerr << "make_inputs: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
