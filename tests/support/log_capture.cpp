#include "log_capture.h"

#include <string_view>

#include <boost/json/parse.hpp>

namespace waymarrow::test_support {

std::vector<boost::json::object> LogCapture::entries() const {
  const std::string captured = text();
  std::vector<boost::json::object> result;
  std::size_t start = 0;
  while (start < captured.size()) {
    std::size_t end = captured.find('\n', start);
    if (end == std::string::npos) end = captured.size();
    boost::system::error_code error;
    boost::json::value value =
        boost::json::parse(std::string_view(captured).substr(start, end - start), error);
    if (!error && value.is_object()) result.push_back(std::move(value.as_object()));
    start = end + 1;
  }
  return result;
}

}  // namespace waymarrow::test_support
