#pragma once

// What a copy worker receives and gives back. Both are plain values: a worker sees no run, no
// figures, no options and no callbacks, so log lines, progress and the record are made on the
// walk's thread from the result, in list order, by construction.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "deckhort/copy/live_copy_progress.h"
#include "deckhort/platform/copy_failure.h"
#include "deckhort/platform/dir_listing.h"
#include "deckhort/platform/file_copy.h"

namespace deckhort {

// Files smaller than this are handed to the copy workers in batches, the consecutive files of
// one folder together (see copy_listed_files); larger ones go one by one, each hand-off (about
// two futex calls and a thread wake-up) small beside its data. Measured with bench/files_bench.sh's
// VirtualDJ-like tree (15,000 files of 2-30 KB, 5,000 of 10-60 KB, 31 of 10 MB or more) on a
// busy machine, first backup, medians of five interleaved runs against cp -a; sync: 64 KiB 0.58x
// (processor time 2.2 s), 8 KiB 0.73x (2.9 s: a hand-off for each file above it), and without
// batches (files under 8 KiB copied on the walk's thread, the others handed over one by one)
// 0.80x (2.9 s). Empty files are batched at any threshold.
inline constexpr std::int64_t SMALL_FILE_BYTES = 64 * 1024;

// One file to copy (or to link): where it comes from and where it goes, as its run's roots and
// its path below them. The paths are built by the thread that runs the job, so the walk that
// hands out jobs builds none. The roots and the relative path belong to the run and stay
// unchanged while its jobs run.
struct CopyJob {
  const std::filesystem::path* source_root = nullptr;
  const std::filesystem::path* destination_root = nullptr;
  // Set for a file unchanged since a previous backup: the destination is made a second name of
  // link_root/relative (a hard link), and the source is copied only where that fails.
  const std::filesystem::path* link_root = nullptr;
  // Native separators; empty when the roots are the file's own paths.
  platform::NativeView relative;
  // The long form of the paths on Windows (see system_form).
  bool use_longpaths = true;
  platform::FlushWhen flush = platform::FlushWhen::never;
  // The destination lies in a folder this run made (a new backup): nothing stands there yet,
  // and the folder is trusted only once its record says the run completed, so a file up to
  // 64 KiB is written under its final name (see platform::CopyFileSettings::in_place).
  bool new_destination = false;
  // The source's size as the listing read it: the live byte figure counts this file up to it.
  std::int64_t listed_bytes = 0;

  std::filesystem::path source() const { return in_system_form(*source_root); }
  std::filesystem::path destination() const { return in_system_form(*destination_root); }
  std::filesystem::path link_source() const { return in_system_form(*link_root); }
  // Below the run's roots, for a job runner that names the file (a verified backup).
  std::filesystem::path relative_path() const { return std::filesystem::path(platform::NativeString(relative)); }
  // Worth a hand-off to a worker of its own: a copy with enough data that the hand-off costs
  // little beside it. Links and small copies go in batches.
  bool large() const { return link_root == nullptr && listed_bytes >= SMALL_FILE_BYTES; }

 private:
  std::filesystem::path in_system_form(const std::filesystem::path& root) const;
};

// One file's copy apart from the run's figures: what copy_file_with_metadata gave, or why it
// failed; neither when the job was left out after a stop.
struct CopyAttempt {
  std::optional<platform::FileCopyOutcome> outcome;
  std::optional<CopyFailure> failure;
};

struct CopyJobResult {
  CopyAttempt attempt;
  // A link job made its link: nothing was copied, and `attempt` is empty.
  bool linked = false;
  // Why a link job's link failed (the file was then copied, see `attempt`).
  std::error_code link_error;
  // A stop came before the job started: nothing was done, and the file counts nowhere.
  bool left_out = false;
  // The copy's hash where the job runner verified it and the copy matched its source.
  std::optional<std::string> copy_hash;
  // The bytes this job added to the live figure so far (at most its listed size).
  std::int64_t live_bytes = 0;
};

// Adds the bytes of one file to a run's live figure as they are written, never more than the
// file's listed size, so the figure reaches the listed total exactly once every file is done.
class LiveFileBytes {
 public:
  LiveFileBytes(LiveCopyProgress* live, std::int64_t listed) : live_(live), listed_(listed) {}
  void add(std::int64_t written);
  // False where nobody watches (no live figure, or an empty file): the copy then reports nothing.
  bool active() const { return live_ != nullptr && listed_ > 0; }
  std::int64_t counted() const { return counted_; }

 private:
  LiveCopyProgress* live_;
  std::int64_t listed_;
  std::int64_t counted_ = 0;
};

// What runs a job on a copy worker (or on the walk's thread in a run without workers). A plain function:
// it can hold nothing of the run.
using CopyJobRunner = CopyJobResult (*)(const CopyJob& job, LiveFileBytes& live);

// The plain copy: copy_file_with_metadata with the job's settings, after the link where the job
// asks for one. `observe` sees the data as they are written (a verifying runner hashes them).
CopyJobResult run_copy_job(const CopyJob& job, LiveFileBytes& live, const platform::CopiedDataObserver& observe = {});

// run_copy_job as a CopyJobRunner.
CopyJobResult copy_only(const CopyJob& job, LiveFileBytes& live);

}  // namespace deckhort
