/*
 * Creates a randomly named temporary folder, writes files into it and deletes it with the object.
 */
#include "scratch_dir.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

#include "property.h"

namespace waymarrow::fuzz {

ScratchDir::ScratchDir(std::string_view label) {
  std::random_device random;
  const auto base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[17];
    std::snprintf(suffix, sizeof suffix, "%08x%08x", random(), random());
    auto candidate = base / ("waymarrow-fuzz-" + std::string(label) + "-" + suffix);
    std::error_code ec;
    // The result is false both on an error and when the folder already exists, so a name clash
    // leads to another attempt.
    if (std::filesystem::create_directory(candidate, ec)) {
      path_ = candidate.string();
      return;
    }
  }
  fail("cannot create a scratch folder under " + base.string());
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  // The error_code form keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ec);
}

std::string ScratchDir::file(std::string_view name) const {
  std::string out = path_;
  out += '/';
  out += name;
  return out;
}

void ScratchDir::write(std::string_view name, std::string_view bytes) const {
  std::ofstream out(file(name), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so a failed last write shows in the test below.
  out.close();
  if (!out) fail("cannot write scratch file " + file(name));
}

}  // namespace waymarrow::fuzz
