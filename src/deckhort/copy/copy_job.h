#pragma once

// What a copy worker receives and gives back. Both are plain values: a worker sees no run, no
// figures, no options and no callbacks, so log lines, progress and the record are made on the
// walk's thread from the result, in list order, by construction.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "deckhort/copy/live_copy_progress.h"
#include "deckhort/platform/copy_failure.h"
#include "deckhort/platform/file_copy.h"

namespace deckhort {

// One file to copy, with both paths already in the system's form.
struct CopyJob {
  std::filesystem::path source;
  std::filesystem::path destination;
  platform::FlushWhen flush = platform::FlushWhen::never;
  // The destination lies in a folder this run made (a new backup): nothing stands there yet.
  bool new_destination = false;
  // The source's size as the listing read it: the live byte figure counts this file up to it.
  std::int64_t listed_bytes = 0;
  // Below the run's source root, for a job runner that names the file (a verified backup).
  std::filesystem::path relative;
};

// One file's copy apart from the run's figures: what copy_file_with_metadata gave, or why it
// failed; neither when the job was left out after a stop.
struct CopyAttempt {
  std::optional<platform::FileCopyOutcome> outcome;
  std::optional<CopyFailure> failure;
};

struct CopyJobResult {
  CopyAttempt attempt;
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

// What runs a job on a copy worker (or on the walk's thread for a small file). A plain function:
// it can hold nothing of the run.
using CopyJobRunner = CopyJobResult (*)(const CopyJob& job, LiveFileBytes& live);

// The plain copy: copy_file_with_metadata with the job's settings. `observe` sees the data as
// they are written (a verifying runner hashes them).
CopyJobResult run_copy_job(const CopyJob& job, LiveFileBytes& live, const platform::CopiedDataObserver& observe = {});

// run_copy_job as a CopyJobRunner.
CopyJobResult copy_only(const CopyJob& job, LiveFileBytes& live);

}  // namespace deckhort
