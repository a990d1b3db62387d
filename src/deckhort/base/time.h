#pragma once

// Local time as the tool writes it into folder names, logs and texts.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace deckhort {

// "%Y-%m-%d_%H-%M-%S" in local time (four-digit year), e.g. "2025-03-07_21-04-59".
std::string safe_timestamp(std::optional<std::chrono::system_clock::time_point> when = {});

// The moment in local time, formatted with strftime directives.
std::string format_local_time(std::chrono::system_clock::time_point when, const char* format);

// Days since 1970-01-01 of a civil date (proleptic Gregorian); works where timegm does not
// exist (Windows).
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day);

// A date and time read from an ISO 8601 text; the offset from UTC in seconds when it had one.
struct IsoStamp {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  std::optional<std::int64_t> offset_seconds;
};

// "YYYY-MM-DD", optionally followed by "T" (or a blank) and "HH[:MM[:SS[.f]]]" and an offset
// ("Z", "+HH", "+HH:MM", "+HHMM" or "+HH:MM:SS[.f]"); nothing for any other text or an
// impossible date or time. Fractions of a second are dropped.
std::optional<IsoStamp> read_iso_stamp(std::string_view text);

// Seconds since 1970-01-01 UTC of a stamp that has an offset; nothing for one without.
std::optional<std::int64_t> utc_seconds(const IsoStamp& stamp);

}  // namespace deckhort
