// The copy engine: safe_copy2 for one file, copy_tree for a whole folder.

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "deckhort/base/text.h"
#include "deckhort/copy/copy_engine.h"
#include "deckhort/copy/copy_engine_detail.h"
#include "deckhort/copy/ordered_work_queue.h"
#include "deckhort/copy/tree_listing.h"
#include "deckhort/platform/copy_failure.h"
#include "deckhort/platform/error_codes.h"
#include "deckhort/platform/file_copy.h"
#include "deckhort/platform/paths.h"

namespace deckhort {

namespace fs = std::filesystem;

namespace {

const char* python_bool(bool value) { return value ? "True" : "False"; }

std::string skip_text(const std::string& reason, const CopyFailure& failure, const fs::path& src, const fs::path& dst) {
  const std::string src_text = path_text(src);
  const std::string dst_text = path_text(dst);
  const std::string name_text = path_text(src.filename());
  return "SKIP[" + reason + "] " + failure.describe() + "\n  src: " + src_text +
         " (name_len=" + std::to_string(code_point_count(name_text)) +
         ", path_len=" + std::to_string(code_point_count(src_text)) + ", exists=" + python_bool(exists_quietly(src)) +
         ")\n  dst: " + dst_text + " (path_len=" + std::to_string(code_point_count(dst_text)) +
         ", parent_exists=" + python_bool(exists_quietly(dst.parent_path())) + ")";
}

void record_failure(const CopyFailure& failure, const fs::path& src, const fs::path& dst, CopyStats& stats,
                    const CopyOptions& options) {
  record_skip(classify_copy_failure(failure.windows_code(), path_text(src.filename())), failure, src, dst, stats,
              options);
}

// A folder the walk could not list is skipped like a file, with its own reason: the files in
// it are missing from the copy, and the run must not look clean.
void record_listing_failures(const FileList& files, const fs::path& src_root, const fs::path& dst_root,
                             CopyStats& stats, const CopyOptions& options) {
  for (const ListingFailure& failure : files.failures) {
    const fs::path relative(failure.folder);
    const fs::path src = failure.folder.empty() ? src_root : src_root / relative;
    const fs::path dst = failure.folder.empty() ? dst_root : dst_root / relative;
    record_skip("LIST_FAIL", platform::copy_failure_from(failure.error, src), src, dst, stats, options);
  }
}

void record_change(const fs::path& src, CopyStats& stats, const CopyOptions& options) {
  stats.add_reason("CHANGED_DURING_COPY", path_text(src));
  write_log(options, "Während des Kopierens geändert (VirtualDJ schreibt die Datei vielleicht gerade): " +
                         path_text(src));
}

void report_progress(const CopyOptions& options, const FileList& files, std::size_t i, std::int64_t bytes_done) {
  if (!options.progress && !options.progress_bytes) return;
  const auto index = static_cast<std::int64_t>(i) + 1;
  const auto total = static_cast<std::int64_t>(files.size());
  const std::string name = native_text(files.name(i));
  if (options.progress) options.progress(index, total, name);
  if (options.progress_bytes) options.progress_bytes(index, total, name, bytes_done, files.total_bytes());
}

std::optional<CopyFailure> make_folder(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return platform::copy_failure_from(ec, folder);
  return std::nullopt;
}

// A file's copy counted in the run's figures; `paths` gives its source and destination for the
// log, built only where a text names them.
template <typename Paths>
std::optional<platform::FileCopyOutcome> record_attempt(const CopyAttempt& attempt, const Paths& paths,
                                                        CopyStats& stats, const CopyOptions& options,
                                                        ParentFolderCache* cache) {
  if (attempt.failure) {
    // The folder may have gone, or never have been made: the next file tries again.
    if (cache != nullptr) cache->last_created.reset();
    const auto [src, dst] = paths();
    record_failure(*attempt.failure, src, dst, stats, options);
    if (!options.continue_on_error) throw *attempt.failure;
    return std::nullopt;
  }
  const platform::FileCopyOutcome& outcome = *attempt.outcome;
  ++stats.copied;
  stats.bytes += outcome.bytes;
  stats.bytes_copied += outcome.bytes;
  if (outcome.changed_during_copy) record_change(paths().first, stats, options);
  return outcome;
}

// Files smaller than this are copied on the walk's thread even where copy workers run: handing
// a file to a worker and back costs about three futex calls and two thread wake-ups, more than
// the copy of a small file itself (measured with bench/files_bench.sh, see the README).
constexpr std::int64_t SMALL_FILE_BYTES = 64 * 1024;

}  // namespace

void record_skip(const std::string& reason, const CopyFailure& failure, const fs::path& src, const fs::path& dst,
                 CopyStats& stats, const CopyOptions& options) {
  ++stats.skipped;
  stats.add_reason(reason, path_text(src));
  write_log(options, skip_text(reason, failure, src, dst));
}

fs::path system_form(const fs::path& path, bool use_longpaths) {
  if (use_longpaths && is_windows()) return path_from_utf8(to_long_path(path));
  return path;
}

void write_log(const CopyOptions& options, const std::string& text) {
  if (options.log_line) options.log_line(text);
}

std::optional<CopyFailure> make_destination_folder(const fs::path& dst) {
  const fs::path parent = dst.parent_path();
  if (parent.empty()) return std::nullopt;
  return make_folder(parent);
}

std::optional<CopyFailure> make_destination_folder(const ListedFile& file, ParentFolderCache& cache) {
  const platform::NativeView folder = file.folder_text();
  if (cache.last_created == folder) return std::nullopt;
  const fs::path& root = file.dst_root();
  if (std::optional<CopyFailure> failure = make_folder(folder.empty() ? root : root / platform::NativeString(folder))) {
    return failure;
  }
  cache.last_created = platform::NativeString(folder);
  return std::nullopt;
}

ListedFile::ListedFile(const fs::path& src_root, const fs::path& dst_root, platform::NativeView relative,
                       platform::NativeView name, std::int64_t size, const platform::FileState* state)
    : src_root_(src_root),
      dst_root_(dst_root),
      relative_(relative),
      // The folder ends before the separator in front of the name.
      folder_(relative.substr(0, relative.size() > name.size() ? relative.size() - name.size() - 1 : 0)),
      size_(std::max<std::int64_t>(size, 0)),
      state_(state) {}

std::optional<platform::FileCopyOutcome> record_copy(const CopyAttempt& attempt, const fs::path& src,
                                                     const fs::path& dst, CopyStats& stats,
                                                     const CopyOptions& options, ParentFolderCache* cache) {
  return record_attempt(attempt, [&] { return std::pair(src, dst); }, stats, options, cache);
}

CopyJob copy_job_for(const ListedFile& file, const CopyOptions& options, const CopyRunSettings& settings) {
  return CopyJob{.source = system_form(file.src(), options.use_longpaths),
                 .destination = system_form(file.dst(), options.use_longpaths),
                 .flush = settings.flush,
                 .new_destination = settings.destination_is_new,
                 .listed_bytes = file.size(),
                 .relative = {}};
}

FileStep copy_step(const ListedFile& file, const CopyOptions& options, const CopyRunSettings& settings,
                   ParentFolderCache& cache) {
  FileStep step;
  std::optional<CopyFailure> folder_failure = make_destination_folder(file, cache);
  if (!folder_failure) step.job = copy_job_for(file, options, settings);
  // The listed file's views stay valid for the whole run: its paths are built again only for a
  // log text.
  step.finish = [&options, &cache, file, folder_failure = std::move(folder_failure)](CopyStats& stats,
                                                                                     CopyJobResult& result) {
    if (folder_failure) result.attempt.failure = folder_failure;
    record_attempt(result.attempt, [&] { return std::pair(file.src(), file.dst()); }, stats, options, &cache);
  };
  return step;
}

void safe_copy2(const fs::path& src, const fs::path& dst, CopyStats& stats, const CopyOptions& options) {
  ++stats.total;
  CopyAttempt attempt;
  attempt.failure = make_destination_folder(dst);
  if (!attempt.failure) {
    CopyJob job;
    job.source = system_form(src, options.use_longpaths);
    job.destination = system_form(dst, options.use_longpaths);
    LiveFileBytes unwatched(nullptr, 0);
    attempt = run_copy_job(job, unwatched).attempt;
  }
  record_copy(attempt, src, dst, stats, options, nullptr);
}

bool stop_requested(const CopyOptions& options) {
  return options.stop_requested != nullptr && options.stop_requested->load();
}

std::string native_text(platform::NativeView text) { return path_text(fs::path(platform::NativeString(text))); }

bool exists_quietly(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

CopyStats copy_listed_files(const fs::path& src_root, const fs::path& dst_root, const CopyOptions& options,
                            const CopyRunSettings& settings, const ListedFileHandler& handle) {
  const FileList files = list_tree_files(src_root, ListingOptions{options.stop_requested, settings.left_out});
  CopyStats stats;
  stats.total = static_cast<std::int64_t>(files.size());
  stats.stopped = files.stopped;
  LiveCopyProgress* const live = options.live_progress;
  if (live != nullptr) {
    live->files_total.store(stats.total, std::memory_order_relaxed);
    live->bytes_total.store(files.total_bytes(), std::memory_order_relaxed);
  }
  record_listing_failures(files, src_root, dst_root, stats, options);
  ParentFolderCache cache;
  std::int64_t bytes_done = 0;
  // The file counts as done, in the progress too, once its finish step has run; the live figure
  // gets what the copy had not yet counted of the file's listed size.
  const auto file_done = [&](std::size_t index, std::int64_t live_bytes) {
    bytes_done += files.size(index);
    if (live != nullptr) {
      live->bytes_done.fetch_add(files.size(index) - live_bytes, std::memory_order_relaxed);
      live->files_done.fetch_add(1, std::memory_order_relaxed);
    }
    report_progress(options, files, index, bytes_done);
  };
  const CopyJobRunner run_job = settings.run_job;
  const std::atomic<bool>* const stop = options.stop_requested;
  OrderedWorkQueue queue(settings.copy_workers);
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (stop_requested(options)) {
      stats.stopped = true;
      break;
    }
    FileStep step = handle(ListedFile(src_root, dst_root, files.relative(i), files.name(i), files.size(i),
                                      files.state(i)),
                           stats, cache);
    if (!step.job || queue.workers() == 0 || step.job->listed_bytes < SMALL_FILE_BYTES) {
      CopyJobResult result;
      if (step.job) {
        LiveFileBytes counter(live, step.job->listed_bytes);
        result = run_job(*step.job, counter);
      }
      if (queue.idle()) {
        // Nothing under way: the file is done here, without the queue's bookkeeping.
        if (step.finish) step.finish(stats, result);
        file_done(i, result.live_bytes);
        continue;
      }
      // Done already, but counted after the files before it.
      queue.push({}, [&stats, &file_done, i, finish = std::move(step.finish), result = std::move(result)]() mutable {
        if (finish) finish(stats, result);
        file_done(i, result.live_bytes);
      });
      continue;
    }
    // The worker's closure holds values and the run's atomics only: the job, the runner (a plain
    // function), the stop flag and the live figure.
    auto result = std::make_shared<CopyJobResult>();
    queue.push(
        [result, job = std::move(*step.job), run_job, stop, live] {
          // Stopped while it waited for a worker: left out, as a file after the stop.
          if (stop != nullptr && stop->load()) {
            result->left_out = true;
            return;
          }
          LiveFileBytes counter(live, job.listed_bytes);
          *result = run_job(job, counter);
        },
        [&stats, &file_done, i, result, finish = std::move(step.finish)] {
          if (result->left_out) {
            stats.stopped = true;
            return;
          }
          if (finish) finish(stats, *result);
          file_done(i, result->live_bytes);
        });
  }
  queue.drain();
  return stats;
}

CopyStats copy_tree(const fs::path& src_root, const fs::path& dst_root, const CopyOptions& options,
                    const CopyRunSettings& settings) {
  return copy_listed_files(src_root, dst_root, options, settings,
                           [&](const ListedFile& file, CopyStats&, ParentFolderCache& cache) {
                             return copy_step(file, options, settings, cache);
                           });
}

CopyStats copy_tree(const fs::path& src_root, const fs::path& dst_root, const CopyOptions& options) {
  return copy_tree(src_root, dst_root, options, CopyRunSettings{});
}

}  // namespace deckhort
