// IoError's message, the same on every system but for the reason's text.
#include "platform/platform.h"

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
    : std::runtime_error(ioMessage(op, path, errorNumber)), errorNumber_(errorNumber) {}

}  // namespace waymarrow::platform
