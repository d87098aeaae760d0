#pragma once
// Comparing protocol words (URL schemes, header values) without regard to
// ASCII letter case. Boost 1.81's beast::iequals reads one byte past both
// texts whenever they differ in letter case, so the service compares with
// this instead.
#include <string_view>

namespace waymarrow {

// Whether `a` and `b` hold the same bytes once ASCII letters are lower-cased.
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b);

}  // namespace waymarrow
