#pragma once
// The Date header's text, which every reply carries: a time as an
// IMF-fixdate, "Sun, 06 Nov 1994 08:49:37 GMT".
#include <cstdint>
#include <string>

namespace waymarrow {

// Appends the IMF-fixdate of `unixSeconds` (seconds since 1970-01-01 UTC,
// negative before it), for any year from 1 to 32767: every time a system
// clock can be set to (Windows' ends in 30828). A year past 9999 is written
// with all its digits, as a four-digit field cannot hold it.
void appendHttpDate(std::string& out, std::int64_t unixSeconds);

}  // namespace waymarrow
