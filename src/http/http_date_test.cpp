#include "http/http_date.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace waymarrow {
namespace {

struct DateCase {
  std::int64_t unixSeconds;
  const char* text;
};

TEST(HttpDate, WritesTheImfFixdate) {
  const std::vector<DateCase> cases = {
      {0, "Thu, 01 Jan 1970 00:00:00 GMT"},
      {784111777, "Sun, 06 Nov 1994 08:49:37 GMT"},
      {951782400, "Tue, 29 Feb 2000 00:00:00 GMT"},
      {978307199, "Sun, 31 Dec 2000 23:59:59 GMT"},
      {1798848000, "Sat, 02 Jan 2027 00:00:00 GMT"},
      {4102444800, "Fri, 01 Jan 2100 00:00:00 GMT"},
      {253402300799, "Fri, 31 Dec 9999 23:59:59 GMT"},
      // Past the end of a 64-bit count of nanoseconds, which once wrapped
      // the date round to 1677.
      {9223372036, "Fri, 11 Apr 2262 23:47:16 GMT"},
      {9223372037, "Fri, 11 Apr 2262 23:47:17 GMT"},
      {9223372800, "Sat, 12 Apr 2262 00:00:00 GMT"},
      // Years of five digits keep them all; the last a Windows clock reaches.
      {253402300800, "Sat, 01 Jan 10000 00:00:00 GMT"},
      {910692730085, "Thu, 14 Sep 30828 02:48:05 GMT"},
      // Before 1970: a clock set back, and the start of Windows' clock.
      {-1, "Wed, 31 Dec 1969 23:59:59 GMT"},
      {-11644473600, "Mon, 01 Jan 1601 00:00:00 GMT"},
  };
  for (const DateCase& c : cases) {
    std::string out = "Date: ";
    appendHttpDate(out, c.unixSeconds);
    EXPECT_EQ(out, std::string("Date: ") + c.text) << c.unixSeconds;
  }
}

}  // namespace
}  // namespace waymarrow
