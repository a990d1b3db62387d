#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "deckhort/backups/backup.h"
#include "deckhort/copy/copy_engine_detail.h"
#include "deckhort/copy/live_copy_progress.h"
#include "deckhort/platform/file_copy.h"
#include "files_test_util.h"

namespace deckhort {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_file;

// The pieces a copy reports add up to the file, and a file bigger than one piece reports more
// than one: a window sees a large file move while it is in flight, on both ways of copying.
TEST(LiveCopyProgress, ACopyReportsItsBytesPieceByPieceAsTheyAreWritten) {
  TempDir dir;
  constexpr std::int64_t size = 40LL << 20;  // more than one piece of the kernel-side copy
  write_file(dir / "big", std::string(size, 'b'));
  for (const bool observed : {false, true}) {
    SCOPED_TRACE(observed ? "data pass through memory" : "kernel-side copy");
    std::vector<std::int64_t> pieces;
    platform::CopyFileSettings settings;
    settings.written = [&](std::int64_t bytes) { pieces.push_back(bytes); };
    platform::CopiedDataObserver observe;
    if (observed) observe = [](const char*, std::size_t) {};
    fs::remove(dir / "copy");

    platform::copy_file_with_metadata(dir / "big", dir / "copy", settings, observe);

    std::int64_t sum = 0;
    for (const std::int64_t piece : pieces) sum += piece;
    EXPECT_EQ(sum, size);
#ifndef _WIN32
    EXPECT_GT(pieces.size(), 1U);
#endif
  }
}

// Holds a large file's job open after its copy until the test lets it go, so that its finish
// step cannot run before the test has looked at the live figure.
std::atomic<bool> large_job_released{false};

CopyJobResult copy_and_hold_large(const CopyJob& job, LiveFileBytes& live) {
  CopyJobResult result = copy_only(job, live);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (job.large() && !large_job_released.load() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return result;
}

// A large file goes to a copy worker while the walk goes on to the next file: the live figure
// moves before the large file's finish step, and ends at the listed totals.
TEST(LiveCopyProgress, BytesMoveWhileALargeFileIsOnAWorkerAndEndAtTheListedTotals) {
  TempDir dir;
  constexpr std::int64_t big = 4LL << 20;
  write_file(dir / "src/big", std::string(big, 'b'));  // a folder's files come before its sub-folders
  write_file(dir / "src/Later/small", "small");
  LiveCopyProgress live;
  CopyOptions options;
  options.live_progress = &live;
  CopyRunSettings settings;
  settings.copy_workers = 1;
  settings.run_job = copy_and_hold_large;
  large_job_released = false;
  std::int64_t bytes_seen = 0;
  std::int64_t files_done_seen = -1;
  int handled = 0;

  const CopyStats stats = copy_listed_files(
      dir / "src", dir / "dst", options, settings, [&](const ListedFile& file, CopyStats&, ParentFolderCache& cache) {
        if (++handled == 2) {
          const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
          while (live.bytes_done.load() == 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
          bytes_seen = live.bytes_done.load();
          files_done_seen = live.files_done.load();
          large_job_released = true;
        }
        return copy_step(file, options, settings, cache);
      });

  EXPECT_EQ(stats.copied, 2);
  EXPECT_GT(bytes_seen, 0);
  EXPECT_LE(bytes_seen, big);
  EXPECT_EQ(files_done_seen, 0);
  EXPECT_EQ(live.files_total.load(), 2);
  EXPECT_EQ(live.files_done.load(), 2);
  EXPECT_EQ(live.bytes_total.load(), big + 5);
  EXPECT_EQ(live.bytes_done.load(), live.bytes_total.load());
}

// Linked (where the timing allows), copied, verified, skipped and grown files all end the figure at the listed totals.
TEST(LiveCopyProgress, AWholeBackupEndsAtTheListedTotals) {
  TempDir dir;
  write_file(dir / "vdj/settings.xml", std::string(300, 's'));
  write_file(dir / "vdj/Cache/big.bin", std::string(1 << 20, 'c'));
  test::make_fifo(dir / "vdj/pipe");  // skipped
  CopyOptions first;
  ASSERT_TRUE(make_full_backup(dir / "vdj", dir / "backups", first).ok);
  write_file(dir / "vdj/Cache/big.bin", std::string(2 << 20, 'd'));  // copied again, larger
  LiveCopyProgress live;
  CopyOptions options;
  options.live_progress = &live;
  options.copy_workers = 2;

  BackupLinking linking;
  linking.mode = BackupLinking::Mode::link_previous;
  linking.verify = true;

  const Result result = make_full_backup(dir / "vdj", dir / "backups", options, BackupKind::backup, linking);

  ASSERT_TRUE(result.details.stats);
  EXPECT_EQ(result.details.stats->skipped, 1);
  EXPECT_EQ(live.files_total.load(), 3);
  EXPECT_EQ(live.files_done.load(), 3);
  EXPECT_EQ(live.bytes_done.load(), live.bytes_total.load());
}

// A stop while workers hold files: the files a worker left out are reported nowhere (neither by
// the progress callbacks nor in the live figure), and every file reported is in the backup.
TEST(LiveCopyProgress, AfterAStopOnlyTheFilesHandledAreReported) {
  TempDir dir;
  constexpr int file_count = 40;
  std::int64_t listed = 0;
  for (int i = 0; i < file_count; ++i) {
    const std::int64_t size = SMALL_FILE_BYTES + i;  // each one goes to a worker
    write_file(dir / "vdj" / ("f" + std::to_string(i)), std::string(size, 'x'));
    listed += size;
  }
  std::atomic<bool> stop{false};
  LiveCopyProgress live;
  CopyOptions options;
  options.copy_workers = 4;
  options.stop_requested = &stop;
  options.live_progress = &live;
  std::vector<std::int64_t> indices;
  std::int64_t last_bytes = 0;
  options.progress_bytes = [&](std::int64_t index, std::int64_t, const std::string&, std::int64_t done, std::int64_t) {
    indices.push_back(index);
    last_bytes = done;
    if (index == 2) stop = true;
  };

  const Result result = make_full_backup(dir / "vdj", dir / "backups", options);

  ASSERT_TRUE(result.details.stats);
  const CopyStats& stats = *result.details.stats;
  EXPECT_TRUE(stats.stopped);
  EXPECT_LT(stats.copied, file_count);
  std::vector<std::int64_t> expected(static_cast<std::size_t>(stats.copied + stats.skipped));
  for (std::size_t i = 0; i < expected.size(); ++i) expected[i] = static_cast<std::int64_t>(i) + 1;
  EXPECT_EQ(indices, expected) << "one report for each file handled, none for a file left out";
  EXPECT_EQ(live.files_done.load(), stats.copied);
  EXPECT_EQ(live.bytes_done.load(), stats.bytes);
  EXPECT_EQ(last_bytes, stats.bytes);
  EXPECT_EQ(live.bytes_total.load(), listed);
  const fs::path copy = fs::path(*result.details.backup_dir) / "VirtualDJ";
  EXPECT_EQ(static_cast<std::int64_t>(test::files_below(copy).size()), stats.copied);
}

}  // namespace
}  // namespace deckhort
