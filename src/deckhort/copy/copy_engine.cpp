// The copy engine: safe_copy2 for one file, copy_tree for a whole folder.

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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
  write_log(options,
            "Während des Kopierens geändert (VirtualDJ schreibt die Datei vielleicht gerade): " + path_text(src));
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

// A listed file on its way through a batch: its job and result are the worker's while the batch
// runs, its finish step the walk's once it ran.
struct BatchedFile {
  std::size_t index = 0;
  std::optional<CopyJob> job;
  std::function<void(CopyStats&, CopyJobResult&)> finish;
  CopyJobResult result;
  bool left_out = false;
};

// Consecutive files of one folder that go to a copy worker together: one hand-off for many
// small files or links instead of one each. A batch holds the files of one folder only, and
// where it can all of them, so the workers fill different folders at once: the system makes a
// folder's new names one after another, and workers on one folder wait for each other (measured
// on 200,000 empty files in folders of 1,000, repeat linked backup, busy machine: batches of
// 1,024 took 2.9 s and 7-9 s of processor time, of 256 3.8 s and 12 s, cp -al 6.9 s and 6.5 s).
// A batch takes up to 1,024 files (some 300 bytes each while it waits, of which the queue holds
// about ten batches at once) and up to 8 MiB of data, so that a stop is not kept waiting long.
class StepBatch {
 public:
  // Whether the file goes into this batch: a batch starts with any file, and takes further
  // files of the same folder while it has room.
  bool takes(platform::NativeView folder, const std::optional<CopyJob>& job) const {
    return files.empty() || (folder == folder_ && files.size() < MOST_FILES && bytes_ + bytes_of(job) <= MOST_BYTES);
  }
  void add(platform::NativeView folder, std::size_t index, FileStep step) {
    folder_ = folder;
    bytes_ += bytes_of(step.job);
    files.push_back(BatchedFile{index, std::move(step.job), std::move(step.finish), {}, false});
  }

  std::vector<BatchedFile> files;

 private:
  static constexpr std::size_t MOST_FILES = 1024;
  static constexpr std::int64_t MOST_BYTES = 8 << 20;
  // A link writes no data.
  static std::int64_t bytes_of(const std::optional<CopyJob>& job) {
    return job && job->link_root == nullptr ? job->listed_bytes : 0;
  }

  platform::NativeView folder_;
  std::int64_t bytes_ = 0;
};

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

CopyJob copy_job_for(const ListedFile& file, const CopyOptions& options, const CopyRunSettings& settings) {
  return CopyJob{.source_root = &file.src_root(),
                 .destination_root = &file.dst_root(),
                 .link_root = nullptr,
                 .relative = file.relative_text(),
                 .use_longpaths = options.use_longpaths,
                 .flush = settings.flush,
                 .new_destination = settings.destination_is_new,
                 .listed_bytes = file.size()};
}

void record_copy(const ListedFile& file, const CopyJobResult& result, CopyStats& stats, const CopyOptions& options,
                 ParentFolderCache& cache) {
  record_attempt(
      result.attempt, [&] { return std::pair(file.src(), file.dst()); }, stats, options, &cache);
}

FileStep copy_step(const ListedFile& file, const CopyOptions& options, const CopyRunSettings& settings,
                   ParentFolderCache& cache) {
  FileStep step;
  std::optional<CopyFailure> folder_failure = make_destination_folder(file, cache);
  if (!folder_failure) {
    step.job = copy_job_for(file, options, settings);
    // The listed file's views stay valid for the whole run: its paths are built again only for a
    // log text.
    step.finish = [&options, &cache, file](CopyStats& stats, CopyJobResult& result) {
      record_copy(file, result, stats, options, cache);
    };
    return step;
  }
  step.finish = [&options, &cache, file, folder_failure = std::move(folder_failure)](CopyStats& stats,
                                                                                     CopyJobResult& result) {
    result.attempt.failure = folder_failure;
    record_copy(file, result, stats, options, cache);
  };
  return step;
}

void safe_copy2(const fs::path& src, const fs::path& dst, CopyStats& stats, const CopyOptions& options) {
  ++stats.total;
  CopyAttempt attempt;
  attempt.failure = make_destination_folder(dst);
  if (!attempt.failure) {
    CopyJob job;
    job.source_root = &src;
    job.destination_root = &dst;
    job.use_longpaths = options.use_longpaths;
    LiveFileBytes unwatched(nullptr, 0);
    attempt = run_copy_job(job, unwatched).attempt;
  }
  record_attempt(
      attempt, [&] { return std::pair(src, dst); }, stats, options, nullptr);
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
    // A job may run several copies (a restore's snapshot, then the restore): each one's figures
    // start from nothing, so done never exceeds total.
    live->files_done.store(0, std::memory_order_relaxed);
    live->bytes_done.store(0, std::memory_order_relaxed);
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
  StepBatch batch;
  // The batch goes to a worker as one piece of work: its jobs run one after another there, its
  // finish steps in order here.
  const auto send_batch = [&] {
    if (batch.files.empty()) return;
    auto batched = std::make_shared<std::vector<BatchedFile>>(std::move(batch.files));
    batch = StepBatch();
    queue.push(
        [batched, run_job, stop, live] {
          for (BatchedFile& file : *batched) {
            if (!file.job) continue;
            // Stopped while it waited for a worker: left out, with the files after it.
            if (stop != nullptr && stop->load()) {
              file.left_out = true;
              return;
            }
            LiveFileBytes counter(live, file.job->listed_bytes);
            file.result = run_job(*file.job, counter);
          }
        },
        [&stats, &file_done, batched] {
          for (BatchedFile& file : *batched) {
            if (file.left_out) {
              stats.stopped = true;
              return;
            }
            if (file.finish) file.finish(stats, file.result);
            file_done(file.index, file.result.live_bytes);
          }
        });
  };
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (stop_requested(options)) {
      stats.stopped = true;
      break;
    }
    FileStep step = handle(
        ListedFile(src_root, dst_root, files.relative(i), files.name(i), files.size(i), files.state(i)), stats, cache);
    if (queue.workers() == 0) {
      // One file after another, each done here at once.
      CopyJobResult result;
      if (step.job) {
        LiveFileBytes counter(live, step.job->listed_bytes);
        result = run_job(*step.job, counter);
      }
      if (step.finish) step.finish(stats, result);
      file_done(i, result.live_bytes);
      continue;
    }
    if (!step.job || !step.job->large()) {
      const platform::NativeView relative = files.relative(i);
      const platform::NativeView folder = relative.substr(0, relative.size() - files.name(i).size());
      if (!batch.takes(folder, step.job)) send_batch();
      batch.add(folder, i, std::move(step));
      continue;
    }
    send_batch();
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
  send_batch();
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
