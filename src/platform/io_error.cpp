// IoError's message, the same on every system but for the reason's text,
// and where it was raised.
#include "platform/platform.h"

#include <new>

namespace waymarrow::platform {

namespace {

// A NUL in the path is written \x00: the message is read as a C string,
// which would end there.
std::string ioMessage(std::string_view op, std::string_view path, int errorNumber) {
  std::string message;
  message.reserve(op.size() + path.size() + 40);
  message.append(op).append(" ");
  for (const char c : path) {
    if (c == '\0')
      message += "\\x00";
    else
      message += c;
  }
  message.append(": ").append(errorText(errorNumber));
  return message;
}

}  // namespace

IoError::IoError(std::string_view op, std::string_view path, int errorNumber)
    : std::runtime_error(ioMessage(op, path, errorNumber)), errorNumber_(errorNumber) {
  try {
    raisedAt_ = std::make_shared<const std::vector<std::uintptr_t>>(stackReturnAddresses());
  } catch (const std::bad_alloc&) {
    // The failure itself matters more than where it came from.
  }
}

const std::vector<std::uintptr_t>& IoError::raisedAt() const {
  static const std::vector<std::uintptr_t> none;
  return raisedAt_ ? *raisedAt_ : none;
}

}  // namespace waymarrow::platform
