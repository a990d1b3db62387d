/*
 * Formats local times for folder names and texts, and reads ISO 8601 stamps into IsoStamp fields
 * with full range checks. read_iso_stamp rewrites 'Z' to "+00:00", then one StampReader cursor
 * takes the date, the optional time and the optional offset in order, and the text must be used up
 * at the end. utc_seconds turns a stamp with an offset into seconds since 1970 through
 * days_from_civil, which needs no platform time function.
 */
#include "deckhort/base/time.h"

#include <array>
#include <ctime>

namespace deckhort {

namespace {

// A cursor over the text: a successful take advances it, a failed take or take_any_of leaves it in
// place; number may have passed some digits when it fails, and every caller then gives up the
// parse.
class StampReader {
 public:
  explicit StampReader(std::string_view text) : text_(text) {}

  bool at_end() const { return pos_ == text_.size(); }
  bool take(char c) {
    if (at_end() || text_[pos_] != c) return false;
    ++pos_;
    return true;
  }
  bool take_any_of(std::string_view chars) {
    if (at_end() || chars.find(text_[pos_]) == std::string_view::npos) return false;
    ++pos_;
    return true;
  }
  // Exactly `count` ASCII digits.
  std::optional<int> number(int count) {
    int value = 0;
    for (int i = 0; i < count; ++i) {
      if (at_end() || text_[pos_] < '0' || text_[pos_] > '9') return std::nullopt;
      value = value * 10 + (text_[pos_++] - '0');
    }
    return value;
  }
  // A fraction of a second: one to nine digits, dropped (the display stops at minutes).
  bool skip_fraction() {
    std::size_t digits = 0;
    while (!at_end() && text_[pos_] >= '0' && text_[pos_] <= '9') {
      ++pos_;
      ++digits;
    }
    // No digit, or ten and more, is refused.
    return digits >= 1 && digits <= 9;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

bool is_leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month) {
  static constexpr int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Expects month within 1..12; the caller checks it before calling.
  return month == 2 && is_leap_year(year) ? 29 : DAYS[month - 1];
}

// "+HH", "+HH:MM", "+HHMM" or "+HH:MM:SS[.f]" (and the same with "-"), below one day.
std::optional<std::int64_t> read_offset(StampReader& in) {
  int sign = 1;
  if (in.take('-')) {
    sign = -1;
  } else if (!in.take('+')) {
    return std::nullopt;
  }
  const auto hours = in.number(2);
  if (!hours) return std::nullopt;
  int minutes = 0;
  int seconds = 0;
  if (!in.at_end()) {
    const bool colon = in.take(':');
    // With or without a colon two minute digits must follow: "+0530" gives 19800 and "-03:30"
    // gives -12600. Seconds are read only in the colon form, so in "+053000" the "00" stays unread
    // and the caller refuses the text.
    const auto mm = in.number(2);
    if (!mm) return std::nullopt;
    minutes = *mm;
    if (colon && in.take(':')) {
      const auto ss = in.number(2);
      if (!ss) return std::nullopt;
      seconds = *ss;
      if (in.take('.') && !in.skip_fraction()) return std::nullopt;
    }
  }
  // Ranges are checked after reading, so "+24" fails; the sign applies to the whole offset.
  if (*hours > 23 || minutes > 59 || seconds > 59) return std::nullopt;
  return sign * (std::int64_t{*hours} * 3600 + minutes * 60 + seconds);
}

// "YYYY-MM-DD", optionally followed by "T" (or a blank) and "HH[:MM[:SS[.f]]]" and an offset.
std::optional<IsoStamp> read_iso_stamp_fields(std::string_view text) {
  StampReader in(text);
  IsoStamp s;
  const auto year = in.number(4);
  if (!year || !in.take('-')) return std::nullopt;
  const auto month = in.number(2);
  if (!month || !in.take('-')) return std::nullopt;
  const auto day = in.number(2);
  if (!day) return std::nullopt;
  s.year = *year;
  s.month = *month;
  s.day = *day;
  // The day is checked against its month, leap years included: 2024-02-29 passes, 2023-02-29 does
  // not.
  if (s.year < 1 || s.month < 1 || s.month > 12 || s.day < 1 || s.day > days_in_month(s.year, s.month)) {
    return std::nullopt;
  }
  if (in.at_end()) return s;
  // After the date only 'T', 't' or a space may follow.
  if (!in.take_any_of("Tt ")) return std::nullopt;
  const auto hour = in.number(2);
  if (!hour) return std::nullopt;
  s.hour = *hour;
  // Minutes and seconds are optional and nested: "T10" and "T10:30" are both read, and missing
  // fields stay 0.
  if (in.take(':')) {
    const auto minute = in.number(2);
    if (!minute) return std::nullopt;
    s.minute = *minute;
    if (in.take(':')) {
      const auto second = in.number(2);
      if (!second) return std::nullopt;
      s.second = *second;
      if (in.take_any_of(".,") && !in.skip_fraction()) return std::nullopt;
    }
  }
  // A second of 60 is refused.
  if (s.hour > 23 || s.minute > 59 || s.second > 59) return std::nullopt;
  // Anything left must be one complete offset reaching to the end.
  if (!in.at_end()) {
    s.offset_seconds = read_offset(in);
    if (!s.offset_seconds || !in.at_end()) return std::nullopt;
  }
  return s;
}

}  // namespace

std::string format_local_time(std::chrono::system_clock::time_point when, const char* format) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &seconds);
#else
  localtime_r(&seconds, &local);
#endif
  std::array<char, 128> buffer{};
  // strftime returns 0 when the result does not fit into 128 bytes, which gives an empty string.
  const std::size_t length = std::strftime(buffer.data(), buffer.size(), format, &local);
  return std::string(buffer.data(), length);
}

std::string safe_timestamp(std::optional<std::chrono::system_clock::time_point> when) {
  // The text holds no ':', which Windows does not allow in file names.
  return format_local_time(when.value_or(std::chrono::system_clock::now()), "%Y-%m-%d_%H-%M-%S");
}


// Counts in eras of 400 years (146097 days) with years starting in March, so the leap day is the
// last day of a year. Trace for 1970-01-01: year 1969, era 4, year_of_era 369, day_of_year 306,
// day_of_era 135080; 4 * 146097 + 135080 = 719468, minus 719468 gives 0.
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day) {
  year -= month <= 2 ? 1 : 0;
  // Rounds the division down for negative years, so year_of_era stays within 0..399.
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const auto year_of_era = static_cast<unsigned>(year - era * 400);
  const unsigned day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const unsigned day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + static_cast<std::int64_t>(day_of_era) - 719468;
}

std::optional<IsoStamp> read_iso_stamp(std::string_view text) {
  std::string zulu_as_offset;
  // Every 'Z' is replaced, not only a final one; one elsewhere becomes misplaced offset text and
  // fails. A lower-case 'z' is not accepted.
  for (const char c : text) zulu_as_offset += c == 'Z' ? std::string("+00:00") : std::string(1, c);
  return read_iso_stamp_fields(zulu_as_offset);
}

std::optional<std::int64_t> utc_seconds(const IsoStamp& stamp) {
  if (!stamp.offset_seconds) return std::nullopt;
  // The offset is subtracted: 1970-01-01T01:00+01:00 gives 3600 - 3600 = 0.
  return days_from_civil(stamp.year, static_cast<unsigned>(stamp.month), static_cast<unsigned>(stamp.day)) * 86400 +
         stamp.hour * 3600 + stamp.minute * 60 + stamp.second - *stamp.offset_seconds;
}

}  // namespace deckhort
