// The progress bar's text: German units, speed, and a time left that settles before it shows.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "deckhort/base/progress_text.h"

namespace deckhort::test {
namespace {

using namespace std::chrono_literals;

TEST(ProgressText, GermanUnitsSpeedAndTimeLeft) {
  EXPECT_EQ(german_bytes(512), "512 B");
  EXPECT_EQ(german_bytes(1288490189), "1,2 GB");
  EXPECT_EQ(german_bytes(7945689497), "7,4 GB");
  for (const auto& [count, text] : std::vector<std::pair<std::int64_t, std::string>>{
           {0, "0"}, {999, "999"}, {1000, "1.000"}, {1204, "1.204"}, {1234567, "1.234.567"}, {-1204, "-1.204"}}) {
    EXPECT_EQ(german_count(count), text);
  }
  EXPECT_EQ(speed_text(85.3 * 1024 * 1024), "85 MB/s");
  EXPECT_EQ(speed_text(1.5 * 1024 * 1024), "1,5 MB/s");
  EXPECT_EQ(speed_text(0), "0 B/s");
  EXPECT_EQ(time_left_text(40s), "noch 40 s");
  EXPECT_EQ(time_left_text(61s), "noch 2 min");
  EXPECT_EQ(time_left_text(120s), "noch 2 min");
  EXPECT_EQ(time_left_text(3600s), "noch 1 h");
  EXPECT_EQ(time_left_text(3901s), "noch 1 h 6 min");
}

TEST(ProgressText, BarTextLeavesOutWhatIsNotKnown) {
  ProgressReading reading{42, 840, 2000, 1288490189, 7945689497, 85.3 * 1024 * 1024, 120s};
  EXPECT_EQ(progress_bar_text(reading), "42 % – 1,2 GB von 7,4 GB – 85 MB/s – noch 2 min");
  reading.bytes_per_second.reset();
  reading.time_left.reset();
  EXPECT_EQ(progress_bar_text(reading), "42 % – 1,2 GB von 7,4 GB");
  reading.bytes_total = 0;
  EXPECT_EQ(progress_bar_text(reading), "42 % – 840 von 2.000 Dateien");
}

TEST(ProgressMeter, EstimatesOnlyAfterTwoSecondsFromAMovingAverage) {
  ProgressMeter meter;
  const auto t0 = ProgressMeter::Clock::time_point{};
  const auto at = [&](std::chrono::milliseconds offset, std::int64_t done) {
    ProgressReading reading;
    reading.bytes_done = done;
    reading.bytes_total = 1000 * 1000;
    return meter.update(reading, t0 + offset);
  };
  EXPECT_FALSE(at(0ms, 0).time_left);
  EXPECT_FALSE(at(1900ms, 19000).time_left);
  // 10,000 bytes a second: 980,000 left take 98 s.
  const ProgressReading settled = at(2000ms, 20000);
  ASSERT_TRUE(settled.bytes_per_second && settled.time_left);
  EXPECT_DOUBLE_EQ(*settled.bytes_per_second, 10000.0);
  EXPECT_EQ(*settled.time_left, 98s);
  // A stall of a few seconds lowers the estimate of the window, not of the whole run.
  for (int s = 3; s <= 10; ++s) at(std::chrono::milliseconds(s * 1000), 100000 + (s - 3) * 50000);
  const ProgressReading faster = at(11000ms, 500000);
  EXPECT_NEAR(*faster.bytes_per_second, 50000.0, 1.0);
  EXPECT_EQ(*faster.time_left, 10s);
  // Nothing copied in the window: a speed of 0 and no time left rather than a division by 0.
  for (int s = 12; s <= 20; ++s) at(std::chrono::milliseconds(s * 1000), 500000);
  const ProgressReading stalled = at(21000ms, 500000);
  EXPECT_EQ(*stalled.bytes_per_second, 0.0);
  EXPECT_FALSE(stalled.time_left);
}

// The first and the last file always get their text; between them one every 250 ms, while
// every file still feeds the speed.
TEST(ProgressLine, TextOnFirstAndLastFileAndOtherwiseAFewTimesASecond) {
  ProgressLine line;
  const ProgressMeter::Clock::time_point start{};
  const auto at = [&](std::chrono::milliseconds offset, std::int64_t index) {
    return line.update(static_cast<int>(index), index, 100, index * 1000, 100000, start + offset);
  };
  EXPECT_EQ(at(0ms, 1), "1 % – " + german_bytes(1000) + " von " + german_bytes(100000));
  EXPECT_FALSE(at(100ms, 2));
  EXPECT_FALSE(at(249ms, 3));
  EXPECT_TRUE(at(250ms, 4));
  EXPECT_FALSE(at(300ms, 5));
  EXPECT_TRUE(at(310ms, 100));
}

}  // namespace
}  // namespace deckhort::test
