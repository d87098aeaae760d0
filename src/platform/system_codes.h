#pragma once
// What each system's implementation (platform_posix.cpp,
// platform_windows.cpp) tells the shared SystemError about the system's own
// codes; the service's own reasons are SystemError's to word.
#include <string>

#include "platform/platform.h"

namespace waymarrow::platform {

// The system's words for one of its codes.
std::string systemCodeText(int code);

// NotFound, NotAFolder or Other.
IoErrorKind systemCodeKind(int code);

}  // namespace waymarrow::platform
