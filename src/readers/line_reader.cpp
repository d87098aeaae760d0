#include "readers/line_reader.h"

#include <algorithm>
#include <cstdint>

#include "log/logger.h"

namespace waymarrow {

void LineReader::stop() {
  // Counted only here, so the lines read before cost nothing for it.
  stoppedAtLine_ = static_cast<std::size_t>(std::count(start_, next_, '\n')) + 1;
  next_ = end_;
}

void warnIfStopped(const LineReader& reader, std::string_view file) {
  if (reader.stoppedAtLine() == 0) return;
  logger.warn("Line too long: reading stopped",
              {strField("file", file), intField("line", static_cast<std::int64_t>(reader.stoppedAtLine()))});
}

}  // namespace waymarrow
