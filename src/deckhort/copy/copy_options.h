#pragma once

// Callbacks and options that every copy run (backup, restore, folder migration) takes.

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "deckhort/copy/live_copy_progress.h"

namespace deckhort {

// Called after each file: index from 1, the run's total, the file's name.
using ProgressFn = std::function<void(std::int64_t index, std::int64_t total, const std::string& name)>;

// Called after each file with the same three values and the bytes handled so far (the listed
// sizes of the files done, copied or skipped) of the run's listed bytes, so it reaches
// `bytes_total` with the last file.
using ProgressBytesFn = std::function<void(std::int64_t index, std::int64_t total, const std::string& name,
                                           std::int64_t bytes_done, std::int64_t bytes_total)>;

// Called with one log text, which may span several lines.
using LogLineFn = std::function<void(const std::string& text)>;

struct CopyOptions {
  bool use_longpaths = true;
  bool continue_on_error = true;
  ProgressFn progress;
  // Optional beside `progress`; both are called when both are given.
  ProgressBytesFn progress_bytes;
  LogLineFn log_line;
  // Checked between files: once it holds true the run ends after the files being copied (a
  // backup copies a few at once) and returns the figures so far. Lets the window close without
  // cutting a file in half.
  const std::atomic<bool>* stop_requested = nullptr;
  // Threads a backup copies files on beside its walk over the listing; 0: one file after
  // another. Empty: as many as the machine's cores, up to four.
  std::optional<unsigned> copy_workers;
  // Filled while the run goes on, for a caller that samples it from another thread: the totals
  // once the tree is listed, the bytes of each file as they are written, a file once it is done.
  // Files left out after a stop count in neither.
  LiveCopyProgress* live_progress = nullptr;
};

}  // namespace deckhort
