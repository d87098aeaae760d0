#pragma once
// The Date header's text: a time as an IMF-fixdate,
// "Sun, 06 Nov 1994 08:49:37 GMT". Written digit by digit, as every reply
// carries one.
#include <cstdint>
#include <string>

namespace waymarrow {

// Appends the IMF-fixdate of `unixSeconds` (seconds since 1970-01-01 UTC,
// years 1970 to 9999).
void appendHttpDate(std::string& out, std::int64_t unixSeconds);

}  // namespace waymarrow
