// SystemError's words and kind for the service's own reasons, and IoError's
// message, the same on every system but for the reason's text, its kind, and
// where it was raised.
#include "platform/platform.h"

#include <new>

#include "platform/system_codes.h"

namespace waymarrow::platform {

namespace {

// A NUL in the path is written \x00: the message is read as a C string,
// which would end there.
std::string ioMessage(std::string_view op, std::string_view path, SystemError error) {
  std::string message;
  message.reserve(op.size() + path.size() + 40);
  message.append(op).append(" ");
  for (const char c : path) {
    if (c == '\0')
      message += "\\x00";
    else
      message += c;
  }
  message.append(": ").append(error.text());
  return message;
}

}  // namespace

std::string SystemError::text() const {
  if (*this == notRegularFileError) return "not a regular file";
  if (*this == fileTooLargeError) return "file too large (limit 256 MiB)";
  if (*this == busyReadingError) return "the service is busy reading large files for other requests";
  if (*this == driveNotAnsweringError)
    return "the drive is not answering (an earlier read of this file has not finished)";
  return systemCodeText(code);
}

IoErrorKind SystemError::kind() const {
  if (*this == notRegularFileError) return IoErrorKind::NotRegularFile;
  if (*this == fileTooLargeError) return IoErrorKind::TooLarge;
  if (*this == busyReadingError) return IoErrorKind::Busy;
  if (*this == driveNotAnsweringError) return IoErrorKind::NotAnswering;
  return systemCodeKind(code);
}

IoError::IoError(std::string_view op, std::string_view path, SystemError error)
    : std::runtime_error(ioMessage(op, path, error)), error_(error) {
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
