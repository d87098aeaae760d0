#pragma once
// The three line patterns as RE2 compiles them (Latin-1, so any byte is a
// character): the definition of what each kind of line means. The service
// matches lines with the hand-written matchers of readers/line_matchers.h;
// the tests, the benchmarks and the differential fuzz target hold those
// against these.
#include <re2/re2.h>

namespace waymarrow {

extern const re2::RE2& portalRegex;    // ^randomizer entered portal ([^|]+)\|1$
extern const re2::RE2& itemRegex;      // ^\s+([-x]) ([^-]+) - ([^:]+): 
extern const re2::RE2& entranceRegex;  // \s+- (.+) -- (.+)$

}  // namespace waymarrow
