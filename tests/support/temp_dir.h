#pragma once
// A fresh folder under the system's temporary folder for one test (or one
// fuzz process), removed with everything in it when the object goes away or,
// should the process end first (a death test's child that set up a fixture
// of its own and then exited), when the process that made it exits.
#include <filesystem>
#include <string>
#include <string_view>

namespace waymarrow::test_support {

class TempDir {
 public:
  // The folder is named "waymarrow-<label>-" and a random suffix. Throws
  // std::runtime_error when no folder can be made.
  explicit TempDir(std::string_view label = "test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // path() + "/" + name.
  std::string file(std::string_view name) const;

  // Creates or truncates the file `name` with `data` and returns its path;
  // throws std::runtime_error when it cannot be written.
  std::string write(std::string_view name, std::string_view data) const;

 private:
  std::filesystem::path path_;
};

}  // namespace waymarrow::test_support
