/*
 * Cleans a path in one pass from left to right, using the output as a stack of segments that ".."
 * pops. joinPath only glues its two parts with a slash and leaves doubled slashes to cleanPath.
 */
#include "readers/paths.h"

namespace waymarrow {

std::string cleanPath(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path.front() == '/';
  const std::size_t n = path.size();
  std::string out;
  out.reserve(n);
  std::size_t r = 0;
  // Where ".." can no longer remove a segment: after the root, or after the
  // leading ".." segments of a relative path.
  std::size_t dotdot = 0;
  if (rooted) {
    out.push_back('/');
    r = 1;
    dotdot = 1;
  }
  while (r < n) {
    if (path[r] == '/') {
      ++r;
    } else if (path[r] == '.' && (r + 1 == n || path[r + 1] == '/')) {
      ++r;
    } else if (path[r] == '.' && path[r + 1] == '.' && (r + 2 == n || path[r + 2] == '/')) {
      r += 2;
      if (out.size() > dotdot) {
        // Drops the last segment with its slash: "abc/def" shrinks to "abc". For "/abc" the walk
        // stops at dotdot = 1, so the root slash stays.
        std::size_t w = out.size() - 1;
        while (w > dotdot && out[w] != '/') --w;
        out.resize(w);
      } else if (!rooted) {
        if (!out.empty()) out.push_back('/');
        out.append("..");
        dotdot = out.size();
      }
    } else {
      if ((rooted && out.size() != 1) || (!rooted && !out.empty())) out.push_back('/');
      while (r < n && path[r] != '/') out.push_back(path[r++]);
    }
  }
  if (out.empty()) return ".";
  return out;
}

std::string joinPath(std::string_view folder, std::string_view name) {
  // Two empty parts give an empty string, where cleanPath would give ".".
  if (folder.empty() && name.empty()) return {};
  if (folder.empty()) return cleanPath(name);
  if (name.empty()) return cleanPath(folder);
  std::string joined;
  joined.reserve(folder.size() + 1 + name.size());
  joined.append(folder).append("/").append(name);
  return cleanPath(joined);
}

}  // namespace waymarrow
