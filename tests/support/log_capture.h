#pragma once
// Listens to the process-wide logger while it lives: the entries written
// meanwhile are kept here instead of going to standard error.
#include <string>
#include <vector>

#include <boost/json/object.hpp>

#include "log/logger.h"

namespace waymarrow::test_support {

class LogCapture {
 public:
  LogCapture() : sink_(logger) {}

  // The entries as written, each ended by a line feed.
  std::string text() const { return sink_.text(); }

  // The entries as JSON objects; a line that is no JSON object is left out.
  std::vector<boost::json::object> entries() const;

 private:
  Logger::ScopedSink sink_;
};

}  // namespace waymarrow::test_support
