// Reading a whole file, the same on every system: ReadOnlyFile does the
// system's part.
#include "platform/platform.h"

namespace waymarrow::platform {

FileContents readWholeFile(const std::string& path) {
  FileContents contents;
  try {
    ReadOnlyFile file(path);
    char buffer[16384];
    for (;;) {
      const std::ptrdiff_t n = file.read(buffer, sizeof buffer);
      if (n == 0) break;
      if (n < 0) {
        contents.bytes.clear();
        contents.failure.emplace("read", path, file.readError());
        break;
      }
      contents.bytes.append(buffer, static_cast<std::size_t>(n));
    }
  } catch (const IoError& failure) {
    contents.failure = failure;
  }
  return contents;
}

}  // namespace waymarrow::platform
