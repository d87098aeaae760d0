// IoError's message, the same on every system but for the reason's text,
// its kind, and where it was raised.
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

IoErrorKind ioErrorKind(int errorNumber) {
  if (errorNumber == notRegularFileError) return IoErrorKind::NotRegularFile;
  if (errorNumber == fileTooLargeError) return IoErrorKind::TooLarge;
  if (errorNumber == busyReadingError) return IoErrorKind::Busy;
  if (errorNumber == driveNotAnsweringError) return IoErrorKind::NotAnswering;
  if (isNotFoundError(errorNumber)) return IoErrorKind::NotFound;
  if (isNotAFolderError(errorNumber)) return IoErrorKind::NotAFolder;
  return IoErrorKind::Other;
}

IoError::IoError(std::string_view op, std::string_view path, int errorNumber)
    : std::runtime_error(ioMessage(op, path, errorNumber)),
      errorNumber_(errorNumber),
      kind_(ioErrorKind(errorNumber)) {
  try {
    details_ = std::make_shared<const Details>(Details{std::string(path), stackReturnAddresses()});
  } catch (const std::bad_alloc&) {
    // The failure itself matters more than where it came from.
  }
}

const std::string& IoError::path() const {
  static const std::string none;
  return details_ ? details_->path : none;
}

const std::vector<std::uintptr_t>& IoError::raisedAt() const {
  static const std::vector<std::uintptr_t> none;
  return details_ ? details_->raisedAt : none;
}

}  // namespace waymarrow::platform
