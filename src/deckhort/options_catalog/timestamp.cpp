/*
 * Formats a time point as UTC text with date, time and a microsecond fraction that is left out
 * when it is zero.
 */
#include "deckhort/options_catalog/timestamp.h"

#include <cstdio>

namespace deckhort {

std::string format_catalog_timestamp(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  // Flooring to microseconds drops finer digits: 09.1234567 s prints as 09.123456; flooring to
  // days keeps the time of day non-negative before 1970.
  const auto micros = floor<microseconds>(time);
  const auto day = floor<days>(micros);
  const year_month_day date{day};
  const hh_mm_ss clock{micros - day};
  const auto fraction = clock.subseconds().count();
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02lld", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                static_cast<long long>(clock.seconds().count()));
  std::string result = text;
  // A whole second prints as 14:05:09Z, not 14:05:09.000000Z.
  if (fraction != 0) {
    std::snprintf(text, sizeof text, ".%06lld", static_cast<long long>(fraction));
    result += text;
  }
  return result + "Z";
}

}  // namespace deckhort
