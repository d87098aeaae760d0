#pragma once
// The three line patterns, compiled once (Latin-1, so any byte is a
// character) and shared read-only by every request thread.
#include <re2/re2.h>

namespace waymarrow {

extern const re2::RE2& portalRegex;    // ^randomizer entered portal ([^|]+)\|1$
extern const re2::RE2& itemRegex;      // ^\s+([-x]) ([^-]+) - ([^:]+): 
extern const re2::RE2& entranceRegex;  // \s+- (.+) -- (.+)$

}  // namespace waymarrow
