#pragma once
// The service's short name: the prefix of the HTTP layer's lines on stdout.
#include <string_view>

namespace waymarrow {
inline constexpr std::string_view serviceName = "waymarrow";
}
