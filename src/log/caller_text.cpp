/*
 * Shortens a source path by searching backwards for its slashes, then appends the line number.
 */
#include "log/caller_text.h"

#include <charconv>

namespace waymarrow {

namespace {

std::string_view callerPath(std::string_view file) {
  const std::size_t last = file.rfind('/');
  // For "/file.cpp", last - 1 would wrap round to npos and the second search would find the same
  // slash, losing it.
  if (last == std::string_view::npos || last == 0) return file;
  const std::size_t previous = file.rfind('/', last - 1);
  if (previous == std::string_view::npos) return file;
  return file.substr(previous + 1);
}

}  // namespace

std::string callerText(std::string_view file, std::uint_least32_t line) {
  std::string text(callerPath(file));
  text += ':';
  char digits[16];
  const auto end = std::to_chars(digits, digits + sizeof digits, line).ptr;
  text.append(digits, end);
  return text;
}

}  // namespace waymarrow
