#pragma once

// Pieces of the copy engine that the operations built on it share: the walk over a listed tree
// and the copy of one file into a run's figures.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "deckhort/base/result.h"
#include "deckhort/copy/copy_job.h"
#include "deckhort/copy/copy_options.h"
#include "deckhort/platform/copy_failure.h"
#include "deckhort/platform/dir_listing.h"
#include "deckhort/platform/file_copy.h"
#include "deckhort/platform/file_state.h"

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
  // Threads that copy large files beside the walk (see FileStep); none: one file after another.
  unsigned copy_workers = 0;
  // What copies one file of this run; a verified backup also reads the copy back.
  CopyJobRunner run_job = copy_only;
};

// Makes the folder a file goes into; a failure comes back as the file's copy failure.
std::optional<CopyFailure> make_destination_folder(const std::filesystem::path& dst);

bool stop_requested(const CopyOptions& options);

// True when something exists at the path; a check that fails counts as nothing there.
bool exists_quietly(const std::filesystem::path& path);

// One listed file of a run, as views into the run's list: a handler that only links or skips a
// file builds no path for it, and one that copies asks for its paths.
class ListedFile {
 public:
  // `relative` is the path below the roots with native separators; `name` its last part.
  ListedFile(const std::filesystem::path& src_root, const std::filesystem::path& dst_root,
             platform::NativeView relative, platform::NativeView name, std::int64_t size,
             const platform::FileState* state);

  std::filesystem::path src() const { return src_root_ / relative(); }
  std::filesystem::path dst() const { return dst_root_ / relative(); }
  std::filesystem::path relative() const { return std::filesystem::path(platform::NativeString(relative_)); }
  platform::NativeView relative_text() const { return relative_; }
  // The folder below the roots that holds the file, empty for the roots themselves.
  platform::NativeView folder_text() const { return folder_; }
  const std::filesystem::path& src_root() const { return src_root_; }
  const std::filesystem::path& dst_root() const { return dst_root_; }
  // The source's state as the listing read it, or null.
  const platform::FileState* state() const { return state_; }
  // The size the listing read (0 where it could not).
  std::int64_t size() const { return size_; }

 private:
  const std::filesystem::path& src_root_;
  const std::filesystem::path& dst_root_;
  platform::NativeView relative_;
  platform::NativeView folder_;
  std::int64_t size_;
  const platform::FileState* state_;
};

// make_destination_folder for a listed file: the folder's path is built, and the folder made,
// only when the file's folder differs from the previous file's.
std::optional<CopyFailure> make_destination_folder(const ListedFile& file, ParentFolderCache& cache);

// The job that copies a listed file in this run (its paths in the system's form).
CopyJob copy_job_for(const ListedFile& file, const CopyOptions& options, const CopyRunSettings& settings);

// What a handler makes of one listed file: an optional job (copied or linked by settings.run_job
// on a copy worker: a large file's alone, the others in batches of one folder's files), then
// `finish` on the walk's thread in list order with the job's result (an empty result without a
// job), where the run's figures, log and hashes are kept. A job left out after a stop never
// reaches `finish`. `finish` may be empty.
struct FileStep {
  std::optional<CopyJob> job;
  std::function<void(CopyStats& stats, CopyJobResult& result)> finish;
};

using ListedFileHandler = std::function<FileStep(const ListedFile& file, CopyStats& stats, ParentFolderCache& cache)>;

// The step that copies a listed file into the run's figures (`copied`, `bytes` and
// `bytes_copied`, or `skipped` with its reason and SKIP text; a file that changed while it was
// copied is kept and named under CHANGED_DURING_COPY). Does not count the file in `total`: the
// run counts what it listed. The options must outlive the step.
FileStep copy_step(const ListedFile& file, const CopyOptions& options, const CopyRunSettings& settings,
                   ParentFolderCache& cache);

// What copy_step's finish does with the result of the listed file's copy job.
void record_copy(const ListedFile& file, const CopyJobResult& result, CopyStats& stats, const CopyOptions& options,
                 ParentFolderCache& cache);

// The walk every copy run shares: lists all files below src_root first (`total` is their
// number), records each folder that could not be listed under LIST_FAIL, then hands the files
// to `handle` in list order, runs their jobs on `settings.copy_workers` threads (a large file's
// alone, the others in batches of one folder's consecutive files; on the walk's thread without
// workers), calls the progress callbacks after each handled
// file's finish step and stops between files on request (`stopped` then tells that files were
// left; work under way is finished first, jobs not yet started are left out and reported
// nowhere). Fills `options.live_progress` as it goes.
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
