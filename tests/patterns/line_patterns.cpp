#include "line_patterns.h"

namespace waymarrow {

namespace {

// Latin-1 makes every byte one character, so lines that are not valid UTF-8
// still match byte for byte instead of failing at the first bad byte.
re2::RE2::Options patternOptions() {
  re2::RE2::Options options;
  options.set_encoding(re2::RE2::Options::EncodingLatin1);
  options.set_log_errors(false);
  return options;
}

// Function-local statics: compiled on first use, whatever the order in which
// translation units are initialised; RE2 matching is thread-safe.
const re2::RE2& portalPattern() {
  static const re2::RE2 pattern(R"(^randomizer entered portal ([^|]+)\|1$)", patternOptions());
  return pattern;
}

const re2::RE2& itemPattern() {
  static const re2::RE2 pattern(R"(^\s+([-x]) ([^-]+) - ([^:]+): )", patternOptions());
  return pattern;
}

const re2::RE2& entrancePattern() {
  static const re2::RE2 pattern(R"(\s+- (.+) -- (.+)$)", patternOptions());
  return pattern;
}

}  // namespace

const re2::RE2& portalRegex = portalPattern();
const re2::RE2& itemRegex = itemPattern();
const re2::RE2& entranceRegex = entrancePattern();

}  // namespace waymarrow
