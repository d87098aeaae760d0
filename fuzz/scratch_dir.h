#pragma once
// A private temporary folder for one fuzz process: the readers take folder
// and file paths, so each input is written to a file there first. Removed
// when the process ends normally; a crashed run leaves it for inspection.
#include <string>
#include <string_view>

namespace waymarrow::fuzz {

class ScratchDir {
 public:
  // Creates a new folder under the system's temporary directory whose name
  // starts with "waymarrow-fuzz-<label>-".
  explicit ScratchDir(std::string_view label);
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }

  // path() + "/" + name.
  std::string file(std::string_view name) const;

  // Creates or truncates the file `name` and writes `bytes`; a failure
  // aborts the process, as the harness cannot go on without its files.
  void write(std::string_view name, std::string_view bytes) const;

 private:
  std::string path_;
};

}  // namespace waymarrow::fuzz
