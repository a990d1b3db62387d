#pragma once

// Pieces of the copy engine that the operations built on it share: the walk over a listed tree
// and the copy of one file into a run's figures.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "deckhort/copy_failure.h"
#include "deckhort/copy_options.h"
#include "deckhort/platform/dir_listing.h"
#include "deckhort/platform/file_copy.h"
#include "deckhort/platform/file_state.h"
#include "deckhort/result.h"

namespace deckhort {

// The destination folder made for the previous file: files of one folder come one after
// another, so most files need no folder check of their own.
struct ParentFolderCache {
  std::filesystem::path last_created;
};

// What an operation decides for its copy run, beyond the caller's options.
struct CopyRunSettings {
  // Restore and migration put files in place of the user's only copy, so each file that
  // replaces one is flushed to the disk before the rename.
  platform::FlushWhen flush = platform::FlushWhen::never;
  // A folder below the source root (relative, native separators) that is not copied: the
  // backups root when it lies inside the folder being backed up.
  platform::NativeString left_out;
  // The destination root is a folder this run made (a new backup): nothing stands in it yet.
  bool destination_is_new = false;
};

// Copies one file into the run's figures (`copied`, `bytes` and `bytes_copied`, or `skipped`
// with its reason and SKIP text; a file that changed while it was copied is kept and named
// under CHANGED_DURING_COPY). Does not count the file in `total`: the run counts what it
// listed. `observe` sees the copied data (see copy_file_with_metadata). Returns the copy's
// outcome, empty when the file was skipped.
std::optional<platform::FileCopyOutcome> copy_one_file(const std::filesystem::path& src,
                                                       const std::filesystem::path& dst, CopyStats& stats,
                                                       const CopyOptions& options, const CopyRunSettings& settings,
                                                       ParentFolderCache* cache,
                                                       const platform::CopiedDataObserver& observe = {});

bool stop_requested(const CopyOptions& options);

// True when something exists at the path; a check that fails counts as nothing there.
bool exists_quietly(const std::filesystem::path& path);

// One listed file of a run: its source, its destination and its path relative to the roots.
struct ListedFile {
  std::filesystem::path src;
  std::filesystem::path dst;
  std::filesystem::path relative;
  // The source's state as the listing read it, or null.
  const platform::FileState* state = nullptr;
};

using ListedFileHandler = std::function<void(const ListedFile& file, CopyStats& stats, ParentFolderCache& cache)>;

// The walk every copy run shares: lists all files below src_root first (`total` is their
// number), records each folder that could not be listed under LIST_FAIL, then hands the files
// to `handle` in list order, calls the progress callbacks after each and stops between files
// on request (`stopped` then tells that files were left).
CopyStats copy_listed_files(const std::filesystem::path& src_root, const std::filesystem::path& dst_root,
                            const CopyOptions& options, const CopyRunSettings& settings,
                            const ListedFileHandler& handle);

// copy_tree with the operation's own settings.
CopyStats copy_tree(const std::filesystem::path& src_root, const std::filesystem::path& dst_root,
                    const CopyOptions& options, const CopyRunSettings& settings);

// The path in the form the system calls take: the long form on Windows when asked for.
std::filesystem::path system_form(const std::filesystem::path& path, bool use_longpaths);

// A native name as UTF-8 text (bytes passed through unchanged on Linux).
std::string native_text(platform::NativeView text);

// Counts the file as skipped under `reason` and logs its SKIP text.
void record_skip(const std::string& reason, const CopyFailure& failure, const std::filesystem::path& src,
                 const std::filesystem::path& dst, CopyStats& stats, const CopyOptions& options);

// Hands the text to the run's log_line callback, if there is one.
void write_log(const CopyOptions& options, const std::string& text);

}  // namespace deckhort
