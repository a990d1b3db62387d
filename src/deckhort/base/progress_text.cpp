/*
 * Builds the German progress texts declared in the header. Number helpers feed progress_bar_text,
 * and ProgressMeter and ProgressLine add the parts that depend on time. For each file a caller
 * hands its figures to ProgressLine::update. That call passes every sample to its ProgressMeter,
 * so the moving average sees all of them, and returns a text only when one is due. The meter keeps
 * the time of its first sample and a deque of (time, bytes) pairs; the line keeps the time of its
 * last text; both expect `now` from the same steady clock, never going back.
 */
#include "deckhort/base/progress_text.h"

#include <cmath>
#include <string_view>

#include "deckhort/base/size_text.h"

namespace deckhort {

namespace {

// Turns format_bytes' locale-independent "1.5 KB" into "1,5 KB"; format_bytes writes no grouping
// dots, so only the decimal point changes.
std::string with_decimal_comma(std::string text) {
  for (char& c : text) {
    if (c == '.') c = ',';
  }
  return text;
}

// "2.000": thousands grouped with a dot, as German readers expect. Counts are never negative.
std::string grouped(std::int64_t count) {
  const std::string digits = std::to_string(count);
  std::string text;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A dot goes before each digit whose distance to the end is a multiple of three: "2000" has
    // size 4, so i=1 gives 3 and the text becomes "2.000".
    if (i > 0 && (digits.size() - i) % 3 == 0) text += '.';
    text += digits[i];
  }
  return text;
}

constexpr std::string_view SEPARATOR = " – ";

}  // namespace

std::string german_bytes(std::int64_t bytes) { return with_decimal_comma(format_bytes(bytes)); }

std::string german_count(std::int64_t count) {
  // The sign is written apart, so the grouping below sees only digits: -1204 gives "-1.204".
  const std::string digits = std::to_string(count < 0 ? -count : count);
  std::string text = count < 0 ? "-" : "";
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) text += '.';
    text += digits[i];
  }
  return text;
}

std::string speed_text(double bytes_per_second) {
  const auto rounded = static_cast<std::int64_t>(std::llround(bytes_per_second));
  std::string text = german_bytes(rounded);
  // Whole units once the figure has two digits: "85 MB/s" reads better than "85,3 MB/s".
  const auto comma = text.find(',');
  // "85,3 MB" has its comma at 2, so ",3" is erased and "85 MB/s" remains; "1,5 MB" has it at 1
  // and keeps its decimal; "512 B" has none.
  if (comma != std::string::npos && comma >= 2) text.erase(comma, 2);
  return text + "/s";
}

std::string time_left_text(std::chrono::seconds left) {
  // A negative duration prints as "noch 0 s".
  const std::int64_t seconds = left.count() < 0 ? 0 : left.count();
  if (seconds < 60) return "noch " + std::to_string(seconds) + " s";
  // Minutes are rounded up: 61 s gives "noch 2 min", 3601 s gives 61 min, printed as "noch 1 h 1
  // min", and 3600 s gives exactly "noch 1 h".
  const std::int64_t minutes = (seconds + 59) / 60;
  if (minutes < 60) return "noch " + std::to_string(minutes) + " min";
  const std::int64_t hours = minutes / 60;
  const std::int64_t rest = minutes % 60;
  return "noch " + std::to_string(hours) + " h" + (rest == 0 ? "" : " " + std::to_string(rest) + " min");
}

std::string progress_bar_text(const ProgressReading& reading) {
  std::string text = std::to_string(reading.percent) + " %";
  text += SEPARATOR;
  // A positive byte total chooses the byte form; zero or less counts files instead.
  if (reading.bytes_total > 0) {
    text += german_bytes(reading.bytes_done) + " von " + german_bytes(reading.bytes_total);
  } else {
    text += grouped(reading.files_done) + " von " + grouped(reading.files_total) + " Dateien";
  }
  if (reading.bytes_per_second) text += std::string(SEPARATOR) + speed_text(*reading.bytes_per_second);
  if (reading.time_left) text += std::string(SEPARATOR) + time_left_text(*reading.time_left);
  return text;
}

ProgressMeter::ProgressMeter(Clock::duration settle, Clock::duration window) : settle_(settle), window_(window) {}

ProgressReading ProgressMeter::update(ProgressReading reading, Clock::time_point now) {
  // The settle time runs from the first sample ever given to this meter.
  if (!started_) started_ = now;
  samples_.emplace_back(now, reading.bytes_done);
  // Keeps one sample older than the window, so the average always spans the whole window.
  while (samples_.size() > 2 && now - samples_[1].first >= window_) samples_.pop_front();
  // Without a byte total no time left can be computed, so the reading passes on with neither
  // estimate.
  if (reading.bytes_total <= 0 || now - *started_ < settle_) return reading;
  const auto& [then, bytes_then] = samples_.front();
  const double seconds = std::chrono::duration<double>(now - then).count();
  // Two samples at the same instant give no duration to divide by; the reading passes without
  // estimates.
  if (seconds <= 0) return reading;
  // Example: window 5 s and samples each second from 0 to 6; at 6 the sample at 0 goes because the
  // one at 1 is 5 s old, so the front is 1, and 100 MB now against 50 MB then gives 10 MB/s.
  const double speed = static_cast<double>(reading.bytes_done - bytes_then) / seconds;
  reading.bytes_per_second = speed;
  // A speed of zero or below is still reported but leaves time left unset, which also avoids
  // dividing by zero.
  if (speed > 0) {
    const double left = static_cast<double>(reading.bytes_total - reading.bytes_done) / speed;
    // Rounded up: 20.1 s left becomes 21 s.
    reading.time_left = std::chrono::seconds(static_cast<std::int64_t>(std::ceil(left)));
  }
  return reading;
}

ProgressLine::ProgressLine(ProgressMeter::Clock::duration interval) : interval_(interval) {}

std::optional<std::string> ProgressLine::update(int percent, std::int64_t index, std::int64_t total,
                                                std::int64_t bytes_done, std::int64_t bytes_total,
                                                ProgressMeter::Clock::time_point now) {
  ProgressReading reading;
  reading.percent = percent;
  reading.files_done = index;
  reading.files_total = total;
  reading.bytes_done = bytes_done;
  reading.bytes_total = bytes_total;
  // The meter sees every call, also those whose text is dropped below.
  reading = meter_.update(reading, now);
  // The first and the last file always give a text; between them at most one per interval.
  if (index != 1 && index != total && now - last_text_ < interval_) return std::nullopt;
  last_text_ = now;
  return progress_bar_text(reading);
}

}  // namespace deckhort
