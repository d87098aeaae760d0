#include "http/http_date.h"

#include <chrono>
#include <cstdio>

namespace waymarrow {

void appendHttpDate(std::string& out, std::int64_t unixSeconds) {
  using namespace std::chrono;
  static constexpr const char* dayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* monthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const sys_seconds now{seconds(unixSeconds)};
  const sys_days day = floor<days>(now);
  const year_month_day date(day);
  const hh_mm_ss<seconds> time(now - day);
  // At most "Ddd, 00 Mmm 32767 00:00:00 GMT".
  char text[40];
  const int length = std::snprintf(
      text, sizeof text, "%s, %02u %s %04d %02d:%02d:%02d GMT", dayNames[weekday(day).c_encoding()],
      static_cast<unsigned>(date.day()), monthNames[static_cast<unsigned>(date.month()) - 1],
      static_cast<int>(date.year()), static_cast<int>(time.hours().count()),
      static_cast<int>(time.minutes().count()), static_cast<int>(time.seconds().count()));
  out.append(text, static_cast<std::size_t>(length));
}

}  // namespace waymarrow
