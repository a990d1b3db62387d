#pragma once

// Pieces of the copy engine that the operations built on it share: the walk over a listed tree
// and the copy of one file into a run's figures.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "deckhort/platform/copy_failure.h"
#include "deckhort/copy/copy_options.h"
#include "deckhort/platform/dir_listing.h"
#include "deckhort/platform/file_copy.h"
#include "deckhort/platform/file_state.h"
#include "deckhort/base/result.h"

namespace deckhort {

// The destination folder made for the previous file: files of one folder come one after
// another, so most files need no folder check of their own.
struct ParentFolderCache {
  // Relative to the run's destination root, native separators; empty for the root itself.
  std::optional<platform::NativeString> last_created;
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
  // Threads that copy files beside the walk (see DeferredWork); none: one file after another.
  unsigned copy_workers = 0;
};

// One file's copy apart from the run's figures: what copy_file_with_metadata gave, or why it
// failed.
struct CopyAttempt {
  std::optional<platform::FileCopyOutcome> outcome;
  std::optional<CopyFailure> failure;
};

// Makes the folder a file goes into; a failure comes back as the file's copy failure.
std::optional<CopyFailure> make_destination_folder(const std::filesystem::path& dst);

// The copy itself. It touches nothing of the run, so it may run on a copy worker.
CopyAttempt attempt_copy(const std::filesystem::path& src, const std::filesystem::path& dst,
                         const CopyOptions& options, const CopyRunSettings& settings,
                         const platform::CopiedDataObserver& observe = {});

// Counts an attempt in the run's figures as copy_one_file does, and throws its failure again
// unless the run goes on after errors. A failure makes the cache forget its folder.
std::optional<platform::FileCopyOutcome> record_copy(const CopyAttempt& attempt, const std::filesystem::path& src,
                                                     const std::filesystem::path& dst, CopyStats& stats,
                                                     const CopyOptions& options, ParentFolderCache* cache);

bool stop_requested(const CopyOptions& options);

// True when something exists at the path; a check that fails counts as nothing there.
bool exists_quietly(const std::filesystem::path& path);

// One listed file of a run, as views into the run's list: a handler that only links or skips a
// file builds no path for it, and one that copies asks for its paths.
class ListedFile {
 public:
  // `relative` is the path below the roots with native separators; `name` its last part.
  ListedFile(const std::filesystem::path& src_root, const std::filesystem::path& dst_root,
             platform::NativeView relative, platform::NativeView name, const platform::FileState* state);

  std::filesystem::path src() const { return src_root_ / relative(); }
  std::filesystem::path dst() const { return dst_root_ / relative(); }
  std::filesystem::path relative() const { return std::filesystem::path(platform::NativeString(relative_)); }
  platform::NativeView relative_text() const { return relative_; }
  // The folder below the roots that holds the file, empty for the roots themselves.
  platform::NativeView folder_text() const { return folder_; }
  const std::filesystem::path& dst_root() const { return dst_root_; }
  // The source's state as the listing read it, or null.
  const platform::FileState* state() const { return state_; }

 private:
  const std::filesystem::path& src_root_;
  const std::filesystem::path& dst_root_;
  platform::NativeView relative_;
  platform::NativeView folder_;
  const platform::FileState* state_;
};

// make_destination_folder for a listed file: the folder's path is built, and the folder made,
// only when the file's folder differs from the previous file's.
std::optional<CopyFailure> make_destination_folder(const ListedFile& file, ParentFolderCache& cache);

// Copies one listed file into the run's figures (`copied`, `bytes` and `bytes_copied`, or
// `skipped` with its reason and SKIP text; a file that changed while it was copied is kept and
// named under CHANGED_DURING_COPY). Does not count the file in `total`: the run counts what it
// listed.
void copy_one_file(const ListedFile& file, CopyStats& stats, const CopyOptions& options,
                   const CopyRunSettings& settings, ParentFolderCache& cache);

// What a handler leaves to run beside the walk: `work` on a copy worker (system calls on the
// file's own paths, nothing of the run), then `finish` on the walk's thread in list order, where
// the run's figures, log and progress are kept. Both may be empty.
struct DeferredWork {
  std::function<void()> work;
  std::function<void(CopyStats& stats)> finish;
};

using ListedFileHandler =
    std::function<DeferredWork(const ListedFile& file, CopyStats& stats, ParentFolderCache& cache)>;

// The walk every copy run shares: lists all files below src_root first (`total` is their
// number), records each folder that could not be listed under LIST_FAIL, then hands the files
// to `handle` in list order, runs their deferred work on `settings.copy_workers` threads, calls
// the progress callbacks after each file's finish step and stops between files on request
// (`stopped` then tells that files were left; work under way is finished first).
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
