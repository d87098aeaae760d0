#include "http/http_date.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstddef>
#include <cstring>

namespace waymarrow {

void appendHttpDate(std::string& out, std::int64_t unixSeconds) {
  using namespace std::chrono;
  static constexpr char dayNames[] = "SunMonTueWedThuFriSat";
  static constexpr char monthNames[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
  const sys_seconds now{seconds(unixSeconds)};
  const sys_days day = floor<days>(now);
  const year_month_day date(day);
  const hh_mm_ss<seconds> time(now - day);
  const auto two = [](char* at, unsigned value) {
    at[0] = static_cast<char>('0' + value / 10);
    at[1] = static_cast<char>('0' + value % 10);
  };
  char text[] = "Ddd, 00 Mmm ";
  std::memcpy(text, dayNames + 3 * weekday(day).c_encoding(), 3);
  two(text + 5, static_cast<unsigned>(date.day()));
  std::memcpy(text + 8, monthNames + 3 * (static_cast<unsigned>(date.month()) - 1), 3);
  out.append(text, sizeof text - 1);
  // Four digits at least; a year past 9999 keeps all of its digits.
  const int year = static_cast<int>(date.year());
  char digits[8];
  char* end = std::to_chars(digits, digits + sizeof digits, year).ptr;
  out.append(static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, 4 - (end - digits))), '0');
  out.append(digits, end);
  char clock[] = " 00:00:00 GMT";
  two(clock + 1, static_cast<unsigned>(time.hours().count()));
  two(clock + 4, static_cast<unsigned>(time.minutes().count()));
  two(clock + 7, static_cast<unsigned>(time.seconds().count()));
  out.append(clock, sizeof clock - 1);
}

}  // namespace waymarrow
