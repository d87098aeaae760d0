#pragma once
// The "caller" of a log entry: the source file's folder and name and the
// line, "log/logger.cpp:12", whatever folder the build was made in.
#include <cstdint>
#include <string>
#include <string_view>

namespace waymarrow {

// The last two components of the slash-separated `file` (all of it when it
// has fewer than two slashes), a colon and the line.
std::string callerText(std::string_view file, std::uint_least32_t line);

}  // namespace waymarrow
