#pragma once

// The text of a copy run's progress (the window's bar, the CLI's line on a terminal): percentage, bytes copied of bytes
// total in German units, speed and time left, e.g. "42 % – 1,2 GB von 7,4 GB – 85 MB/s – noch 2 min". Speed and time
// left come from a moving average over the last seconds and show only after two seconds of
// copying, when they mean something.

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>

namespace deckhort {

// "1,2 GB", "512 B": the units of the folder size, with a decimal comma.
std::string german_bytes(std::int64_t bytes);

// "1.204": a count with its digits grouped, as German texts write it.
std::string german_count(std::int64_t count);

// "85 MB/s", "1,5 MB/s".
std::string speed_text(double bytes_per_second);

// "noch 40 s", "noch 2 min", "noch 1 h 5 min"; rounded up, so it never says less than is left.
std::string time_left_text(std::chrono::seconds left);

struct ProgressReading {
  int percent = 0;
  std::int64_t files_done = 0;
  std::int64_t files_total = 0;
  std::int64_t bytes_done = 0;
  std::int64_t bytes_total = 0;  // 0: the run reports no bytes; the text counts files
  std::optional<double> bytes_per_second;
  std::optional<std::chrono::seconds> time_left;
};

// "42 % – 1,2 GB von 7,4 GB – 85 MB/s – noch 2 min"; without bytes "42 % – 840 von 2.000
// Dateien"; the parts not known yet are left out.
std::string progress_bar_text(const ProgressReading& reading);

// Turns the bytes done at moments of a run into speed and time left.
class ProgressMeter {
 public:
  using Clock = std::chrono::steady_clock;

  // Nothing is estimated before `settle` has passed since the first sample; the speed is
  // averaged over the last `window`.
  explicit ProgressMeter(Clock::duration settle = std::chrono::seconds(2),
                         Clock::duration window = std::chrono::seconds(5));

  // Adds the sample and fills in speed and time left where they are known.
  ProgressReading update(ProgressReading reading, Clock::time_point now);

 private:
  Clock::duration settle_;
  Clock::duration window_;
  std::optional<Clock::time_point> started_;
  std::deque<std::pair<Clock::time_point, std::int64_t>> samples_;
};

// The progress text of one run, given after each file and due a few times a second: on the
// first and the last file, and otherwise once `interval` has passed since the last text. The
// text changes with every file; more often than this nobody can read it.
class ProgressLine {
 public:
  explicit ProgressLine(ProgressMeter::Clock::duration interval = std::chrono::milliseconds(250));

  // Feeds the file's figures to the meter (every file counts for the speed) and returns the
  // text when one is due; `percent` is the caller's own rounding of index / total.
  std::optional<std::string> update(int percent, std::int64_t index, std::int64_t total, std::int64_t bytes_done,
                                    std::int64_t bytes_total, ProgressMeter::Clock::time_point now);

 private:
  ProgressMeter::Clock::duration interval_;
  ProgressMeter meter_;
  ProgressMeter::Clock::time_point last_text_{};
};

}  // namespace deckhort
