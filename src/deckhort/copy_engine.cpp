// The copy engine: safe_copy2 for one file, copy_tree for a whole folder.

#include <filesystem>
#include <string>

#include "deckhort/copy_engine_detail.h"
#include "deckhort/copy_failure.h"
#include "deckhort/platform/error_codes.h"
#include "deckhort/platform/file_copy.h"
#include "deckhort/text.h"
#include "deckhort/tree_listing.h"
#include "deckhort/utils.h"

namespace deckhort {

namespace fs = std::filesystem;

namespace {

// Writes a flag as True or False in the skip report.
const char* python_bool(bool value) { return value ? "True" : "False"; }

// Builds the two-line SKIP report: the failure, then the source with its name and path lengths in
// code points and whether it still exists, then the destination with its length and whether its
// parent exists.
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
  // The reason comes from the failure's Windows error code and the file's name, and it keys the
  // per-reason tally in stats.
  const std::string reason = classify_copy_failure(failure.windows_code(), path_text(src.filename()));
  ++stats.skipped;
  stats.add_reason(reason, path_text(src));
  if (options.log_line) options.log_line(skip_text(reason, failure, src, dst));
}

// On Windows with long paths on, the path is rewritten to its long form; elsewhere it is returned
// unchanged.
fs::path system_form(const fs::path& path, bool use_longpaths) {
  if (use_longpaths && is_windows()) return path_from_utf8(to_long_path(path));
  return path;
}

void create_parent(const fs::path& dst, ParentFolderCache* cache) {
  const fs::path parent = dst.parent_path();
  if (parent.empty()) return;
  // Consecutive files of one folder share a parent, so the cache skips create_directories for all
  // but the first.
  if (cache != nullptr && cache->last_created == parent) return;
  fs::create_directories(parent);
  if (cache != nullptr) cache->last_created = parent;
}

}  // namespace

void copy_one_file(const fs::path& src, const fs::path& dst, CopyStats& stats, const CopyOptions& options,
                   ParentFolderCache* cache) {
  // Every attempted file counts in total, whether it is then copied or skipped.
  ++stats.total;
  try {
    try {
      create_parent(dst, cache);
      platform::copy_file_with_metadata(system_form(src, options.use_longpaths),
                                        system_form(dst, options.use_longpaths));
    } catch (const fs::filesystem_error& error) {
      // A filesystem error from making the parent or from copying becomes a CopyFailure naming the
      // destination's folder, so the handler below treats both alike.
      throw platform::copy_failure_from(error.code(), dst.parent_path());
    }
    ++stats.copied;
  } catch (const CopyFailure& failure) {
    // The folder may have gone, or never have been made: the next file tries again.
    if (cache != nullptr) cache->last_created.clear();
    record_failure(failure, src, dst, stats, options);
    // Without continue_on_error, the failure propagates after it has been recorded and logged.
    if (!options.continue_on_error) throw;
  }
}

void safe_copy2(const fs::path& src, const fs::path& dst, CopyStats& stats, const CopyOptions& options) {
  copy_one_file(src, dst, stats, options, nullptr);
}

bool stop_requested(const CopyOptions& options) {
  return options.stop_requested != nullptr && options.stop_requested->load();
}

std::string native_text(platform::NativeView text) { return path_text(fs::path(platform::NativeString(text))); }

bool exists_quietly(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

void for_each_listed_file(const fs::path& src_root, const fs::path& dst_root, const CopyOptions& options,
                          const ListedFileHandler& handle) {
  // The whole tree is listed before the first file is handled.
  const FileList files = list_tree_files(src_root, options.stop_requested);
  const auto total = static_cast<std::int64_t>(files.size());
  ParentFolderCache cache;
  for (std::size_t i = 0; i < files.size(); ++i) {
    // The stop flag is checked before each file, so a file already started is finished.
    if (stop_requested(options)) break;
    const fs::path relative(platform::NativeString(files.relative(i)));
    handle(src_root / relative, dst_root / relative, relative, cache);
    // Progress follows each file, counting from 1, including files that were skipped.
    if (options.progress) options.progress(static_cast<std::int64_t>(i) + 1, total, native_text(files.name(i)));
  }
}

CopyStats copy_tree(const fs::path& src_root, const fs::path& dst_root, const CopyOptions& options) {
  CopyStats stats;
  for_each_listed_file(src_root, dst_root, options,
                       [&](const fs::path& src, const fs::path& dst, const fs::path&, ParentFolderCache& cache) {
                         // Each file goes through copy_one_file with the shared parent cache; with
                         // continue_on_error off, the first failure ends the walk by throwing.
                         copy_one_file(src, dst, stats, options, &cache);
                       });
  return stats;
}

}  // namespace deckhort
