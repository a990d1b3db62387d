/*
 * Copies chosen top-level folders of a backup's VirtualDJ folder into a target VirtualDJ folder.
 * migrate_folders first checks that both roots exist. For each chosen name it checks that the name
 * is a single plain folder present in the backup and makes the destination folder. It then either
 * overwrites with copy_tree or adds only the missing files with copy_tree_additive. add_stats sums
 * each folder's figures, merging reasons by name. A stop marks the remaining folders as not
 * migrated, while a destination folder that cannot be made ends the run with the figures so far.
 */
#include "deckhort/backups/migrate.h"

#include <algorithm>

#include "deckhort/base/text.h"
#include "deckhort/copy/copy_engine.h"
#include "deckhort/copy/copy_engine_detail.h"
#include "deckhort/copy/tree_listing.h"
#include "deckhort/platform/paths.h"

namespace deckhort {

namespace fs = std::filesystem;

namespace {

bool is_folder_quietly(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

// A destination "exists" whatever it is, a dangling link included.
bool destination_taken(const fs::path& path) {
  std::error_code ec;
  // symlink_status does not follow a link, so a link whose target is gone still counts as taken.
  // An error while asking counts as not taken.
  return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

// A selected folder is one plain name inside both folders: a path with separators, "..", or an
// absolute path would reach outside the target, so it names no sub-folder.
bool is_single_folder_name(const fs::path& name) {
  const std::string text = path_text(name);
  if (text.empty() || text == "." || text == ".." || name.has_root_path()) return false;
  if (text.find('/') != std::string::npos) return false;
  // On Windows, '\' and ':' are also rejected, so names like "a\b" or "C:x" cannot leave the
  // target. On other systems those characters may appear in a name.
  return !is_windows() || (text.find('\\') == std::string::npos && text.find(':') == std::string::npos);
}

// A linear search per reason keeps the order in which reasons were first seen. For example, totals
// {DST_EXISTS:2} plus part {DST_EXISTS:1, NO_SUCH_FOLDER:1} give {DST_EXISTS:3, NO_SUCH_FOLDER:1}.
void add_reasons(CopyStats& totals, const CopyStats& part) {
  for (const auto& reason : part.reasons) {
    auto found = std::find_if(totals.reasons.begin(), totals.reasons.end(),
                              [&](const auto& entry) { return entry.first == reason.first; });
    if (found == totals.reasons.end()) {
      totals.reasons.push_back(reason);
    } else {
      found->second += reason.second;
    }
  }
}

std::string completed_message(const CopyStats& totals) {
  return "Migration Ordner abgeschlossen.\nDateien gesamt: " + std::to_string(totals.total) +
         "\nKopiert: " + std::to_string(totals.copied) + "\nÜbersprungen: " + std::to_string(totals.skipped) +
         "\nGründe: " + render_reasons(totals);
}

std::string stopped_migration_message(const CopyStats& totals, const std::vector<std::string>& not_reached) {
  std::string message = stopped_message(totals);
  // The first name follows the heading and the others are joined with ", ". For example,
  // ["Sampler", "Cache"] adds "\nNicht migrierte Ordner: Sampler, Cache".
  for (std::size_t i = 0; i < not_reached.size(); ++i) {
    message += (i == 0 ? "\nNicht migrierte Ordner: " : ", ") + not_reached[i];
  }
  return message;
}

// A destination folder that cannot be made ends the migration: the folders before it keep
// their copies, and the figures say what they were.
Result not_finished(std::string failure, CopyStats totals) {
  Result result = Result::failure(std::move(failure));
  result.details.stopped = totals.stopped;
  result.details.stats = std::move(totals);
  return result;
}

}  // namespace

// Only total, copied, skipped, failed, bytes, the stop flag and the reasons are summed. Other
// CopyStats fields, such as bytes_copied, keep the values totals already had.
void add_stats(CopyStats& totals, const CopyStats& part) {
  totals.total += part.total;
  totals.copied += part.copied;
  totals.skipped += part.skipped;
  totals.failed += part.failed;
  totals.bytes += part.bytes;
  totals.stopped = totals.stopped || part.stopped;
  add_reasons(totals, part);
}

CopyStats copy_tree_additive(const fs::path& src_root, const fs::path& dst_root, const CopyOptions& options) {
  // Only files the target lacks are written, so nothing of the user's is replaced.
  const CopyRunSettings settings;
  return copy_listed_files(src_root, dst_root, options, settings,
                           [&](const ListedFile& file, CopyStats& stats, ParentFolderCache& cache) {
                             // Anything at the destination, even a dangling link, makes the file a
                             // DST_EXISTS skip. No job is built, so the step is empty.
                             if (destination_taken(file.dst())) {
                               ++stats.skipped;
                               stats.add_reason("DST_EXISTS");
                               write_log(options, "SKIP[DST_EXISTS] " + path_text(file.relative()));
                               return FileStep{};
                             }
                             FileStep step = copy_step(file, options, settings, cache);
                             // The folder's figures keep no examples: a scratch record drops them.
                             step.finish = [record = std::move(step.finish)](CopyStats& run_stats,
                                                                             CopyJobResult& result) {
                               CopyStats scratch;
                               record(scratch, result);
                               add_stats(run_stats, scratch);
                             };
                             return step;
                           });
}

Result migrate_folders(const FolderMigrationRequest& request, const CopyOptions& options) {
  if (!exists_quietly(request.backup_vdj_folder)) {
    return Result::failure("Backup-Ordner nicht gefunden: " + path_text(request.backup_vdj_folder));
  }
  if (!exists_quietly(request.target_vdj_folder)) {
    return Result::failure("Ziel-Ordner nicht gefunden: " + path_text(request.target_vdj_folder));
  }
  const CopyRunSettings settings{.flush = platform::FlushWhen::replacing, .left_out = {}};
  CopyStats totals;
  std::vector<std::string> not_reached;
  for (const std::string& folder : request.selected_folders) {
    // Once a stop is seen, each remaining folder is listed as not reached instead of being
    // checked.
    if (totals.stopped || stop_requested(options)) {
      totals.stopped = true;
      not_reached.push_back(folder);
      continue;
    }
    const fs::path name = path_from_utf8(folder);
    const fs::path source = request.backup_vdj_folder / name;
    // A bad name or a folder missing from the backup is a NO_SUCH_FOLDER skip, counted once for
    // the folder rather than once per file.
    if (!is_single_folder_name(name) || !is_folder_quietly(source)) {
      write_log(options, "SKIP[NO_SUCH_FOLDER] " + folder);
      ++totals.skipped;
      totals.add_reason("NO_SUCH_FOLDER");
      continue;
    }
    const fs::path destination = request.target_vdj_folder / name;
    // Returns at once: folders already migrated keep their copies, and the totals travel with the
    // failure.
    if (const std::error_code error = create_folders(destination)) {
      return not_finished(folder_not_made_message(destination, error), std::move(totals));
    }
    write_log(options, "== Migriere Ordner: " + folder);
    // With overwrite, copy_tree replaces existing files, flushing each one it replaces. Otherwise
    // files already at the target are left alone.
    const CopyStats part = request.overwrite ? copy_tree(source, destination, options, settings)
                                             : copy_tree_additive(source, destination, options);
    add_stats(totals, part);
  }
  Result result;
  // The list of folders not reached is added only when a stop occurred.
  result.message = totals.stopped ? stopped_migration_message(totals, not_reached) : completed_message(totals);
  result.details.stopped = totals.stopped;
  result.details.stats = std::move(totals);
  return result;
}

}  // namespace deckhort
