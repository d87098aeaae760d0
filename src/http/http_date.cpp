#include "http/http_date.h"

#include <chrono>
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
  const auto year = static_cast<unsigned>(static_cast<int>(date.year()));
  char text[] = "Ddd, 00 Mmm 0000 00:00:00 GMT";
  std::memcpy(text, dayNames + 3 * weekday(day).c_encoding(), 3);
  two(text + 5, static_cast<unsigned>(date.day()));
  std::memcpy(text + 8, monthNames + 3 * (static_cast<unsigned>(date.month()) - 1), 3);
  two(text + 12, year / 100 % 100);
  two(text + 14, year % 100);
  two(text + 17, static_cast<unsigned>(time.hours().count()));
  two(text + 20, static_cast<unsigned>(time.minutes().count()));
  two(text + 23, static_cast<unsigned>(time.seconds().count()));
  out.append(text, sizeof text - 1);
}

}  // namespace waymarrow
