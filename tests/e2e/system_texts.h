#pragma once
// The system's texts for the failures the tests cause, as the service under
// test writes them: strerror's on Linux; for the Windows build, the texts
// Wine's FormatMessage gives, without the full stop (Windows itself words
// them otherwise, e.g. "The system cannot find the file specified").
#include <string>

#include "service_process.h"

namespace waymarrow::e2e {

// A file that is not there (opening it, or reading its metadata).
inline std::string missingFileText() {
  return targetIsWindows ? "File not found" : "No such file or directory";
}

// A file whose folder is not there (the folder went between the listing and
// the reading of the file).
inline std::string missingParentText() {
  return targetIsWindows ? "Path not found" : "No such file or directory";
}

// A folder that is not there, when listing it.
inline std::string missingFolderText() {
  return targetIsWindows ? "Path not found" : "No such file or directory";
}

// A file where a folder should be, when listing it.
inline std::string notAFolderText() {
  return targetIsWindows ? "Directory name invalid" : "Not a directory";
}

// An empty path, opened or listed.
inline std::string emptyPathText() {
  return targetIsWindows ? "Path not found" : "No such file or directory";
}

// A path holding a NUL, which the service refuses.
inline std::string nulInPathText() { return targetIsWindows ? "Invalid name" : "Invalid argument"; }

// Binding a port that another listener holds. Wine has no texts for
// Winsock's codes, so Boost.System names the code (WSAEADDRINUSE).
inline std::string addressInUseText() {
  return targetIsWindows ? "Unknown error (10048)" : "Address already in use";
}

}  // namespace waymarrow::e2e
