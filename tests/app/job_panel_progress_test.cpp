// The bar of a running job follows the bytes its copy has written, also while one large file is
// in flight: its percentage is the bytes' percentage, and its text names bytes, speed and time left.

#include <chrono>

#include <gtest/gtest.h>

#include <QProgressBar>

#include "app/app.h"
#include "app/job_panel.h"
#include "deckhort/base/progress_text.h"
#include "window_env.h"

namespace deckhort::test {
namespace {

using namespace std::chrono_literals;

constexpr std::int64_t GB = 1024LL * 1024 * 1024;

TEST(JobPanelProgress, TheBarMovesWithTheBytesOfAFileInFlightAndShowsSpeedAndTimeLeft) {
  WindowEnv env;
  env.start();
  auto* panel = env.find<app::JobPanel>("job_panel_backup");
  auto* bar = env.find<QProgressBar>("pb_backup");
  const auto live = panel->live_progress_for_next_job();
  const auto t0 = ProgressMeter::Clock::now();

  // Nothing listed yet: the bar stays as the job's start left it.
  panel->sample_live_progress(t0);
  EXPECT_EQ(bar->value(), 0);
  EXPECT_EQ(bar->format().toStdString(), "");

  // Three files listed, the first of them 4 GB: none is done while it copies.
  live->files_total = 3;
  live->bytes_total = 4 * GB + 2048;
  panel->sample_live_progress(t0);
  EXPECT_EQ(bar->format().toStdString(), "0 % – 0 B von 4,0 GB");
  live->bytes_done = GB;
  panel->sample_live_progress(t0 + 1s);
  EXPECT_EQ(bar->value(), 24);
  EXPECT_EQ(bar->format().toStdString(), "24 % – 1,0 GB von 4,0 GB");  // too early for a speed
  live->bytes_done = 2 * GB;
  panel->sample_live_progress(t0 + 4s);
  EXPECT_EQ(live->files_done.load(), 0);
  EXPECT_EQ(bar->value(), 49);
  EXPECT_EQ(bar->format().toStdString(), "49 % – 2,0 GB von 4,0 GB – 512 MB/s – noch 5 s");
}

TEST(JobPanelProgress, ARealBackupEndsWithTheBarResetToNothing) {
  WindowEnv env;
  write_file(env.vdj() / "settings.xml", "<settings/>");
  write_file(env.vdj() / "Sampler" / "kick.wav", std::string(300000, 'k'));
  env.start();
  auto* bar = env.find<QProgressBar>("pb_backup");
  env.click("start_backup_button");
  ASSERT_TRUE(env.wait_idle());
  EXPECT_EQ(bar->value(), 0);
  EXPECT_EQ(bar->format().toStdString(), "");
  EXPECT_TRUE(env.prompter().of_kind("error").empty());
}

}  // namespace
}  // namespace deckhort::test
