#include "temp_dir.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <random>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#if defined(_WIN32)
#include <process.h>
#define WAYMARROW_GETPID _getpid
#else
#include <unistd.h>
#define WAYMARROW_GETPID ::getpid
#endif

namespace waymarrow::test_support {

namespace {

// The folders still standing, each with the process that made it. A forked
// death-test child inherits the list but removes only its own folders at
// exit: the parent's are still in use and go in the parent.
class Registry {
 public:
  static Registry& instance() {
    // Never destroyed, so the exit hook can still use it after static
    // destructors have run.
    static Registry* const registry = [] {
      auto* r = new Registry;
      std::atexit([] { instance().removeOwn(); });
      return r;
    }();
    return *registry;
  }

  void add(const std::filesystem::path& path) {
    const std::lock_guard<std::mutex> lock(mutex_);
    folders_.emplace_back(path, WAYMARROW_GETPID());
  }

  void remove(const std::filesystem::path& path) {
    const std::lock_guard<std::mutex> lock(mutex_);
    std::erase_if(folders_, [&](const auto& f) { return f.first == path; });
  }

 private:
  void removeOwn() {
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto self = WAYMARROW_GETPID();
    for (const auto& [path, owner] : folders_) {
      std::error_code ignored;
      if (owner == self) std::filesystem::remove_all(path, ignored);
    }
    folders_.clear();
  }

  std::mutex mutex_;
  std::vector<std::pair<std::filesystem::path, decltype(WAYMARROW_GETPID())>> folders_;
};

}  // namespace

TempDir::TempDir(std::string_view label) {
  Registry& registry = Registry::instance();
  std::random_device random;
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[17];
    std::snprintf(suffix, sizeof suffix, "%08x%08x", random(), random());
    std::filesystem::path candidate = base / ("waymarrow-" + std::string(label) + "-" + suffix);
    std::error_code ec;
    // create_directory is false for a folder that already exists: the name
    // is then someone else's.
    if (std::filesystem::create_directory(candidate, ec)) {
      path_ = std::move(candidate);
      registry.add(path_);
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary folder under " + base.string());
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
  Registry::instance().remove(path_);
}

std::string TempDir::file(std::string_view name) const {
  std::string out = path_.string();
  out += '/';
  out += name;
  return out;
}

std::string TempDir::write(std::string_view name, std::string_view data) const {
  const std::string full = file(name);
  // The name is UTF-8 (a narrow path means the ANSI code page on Windows).
  std::ofstream out(std::filesystem::u8path(full), std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  out.close();
  if (!out) throw std::runtime_error("cannot write " + full);
  return full;
}

}  // namespace waymarrow::test_support
