/*
 * Restores a backup's VirtualDJ folder over a target folder. Both folders must exist, and an
 * optional snapshot of the target is taken first with the full-backup routine. The backup tree is
 * then copied onto the target, and the copy counts and reasons become the result's message and
 * details.
 */
#include "deckhort/restore.h"

#include "deckhort/backup.h"
#include "deckhort/copy_engine_detail.h"
#include "deckhort/text.h"
#include "deckhort/utils.h"

namespace deckhort {

namespace fs = std::filesystem;

namespace {

void log(const CopyOptions& options, const std::string& text) {
  if (options.log_line) options.log_line(text);
}

}  // namespace

Result restore_full_backup(const RestoreRequest& request, const CopyOptions& options) {
  // Both checks run before any snapshot or copy, so a missing folder returns a failure with the
  // target untouched.
  if (!exists_quietly(request.backup_vdj_folder)) {
    return Result::failure("Backup-Ordner fehlt: " + path_text(request.backup_vdj_folder));
  }
  if (!exists_quietly(request.target_vdj_folder)) {
    return Result::failure("Ziel-Ordner fehlt: " + path_text(request.target_vdj_folder));
  }
  ResultDetails details;
  if (request.make_target_snapshot) {
    // An empty path would put the snapshot into the working folder, wherever that is.
    if (!request.snapshot_root || request.snapshot_root->empty()) {
      return Result::failure("snapshot_root ist leer, Snapshot kann nicht erstellt werden.");
    }
    log(options, "Erstelle Ziel-Snapshot (empfohlen)...");
    // Only the snapshot's backup folder is kept in the details. The restore goes on without
    // consulting the snapshot result's other fields.
    details.target_snapshot =
        make_full_backup(request.target_vdj_folder, *request.snapshot_root, options).details.backup_dir;
  }
  log(options, "Starte Restore von: " + path_text(request.backup_vdj_folder));
  CopyStats stats = copy_tree(request.backup_vdj_folder, request.target_vdj_folder, options);
  Result result;
  result.message = "Restore abgeschlossen.\nDateien gesamt: " + std::to_string(stats.total) +
                   "\nKopiert: " + std::to_string(stats.copied) + "\nÜbersprungen: " + std::to_string(stats.skipped) +
                   "\nGründe: " + render_reasons(stats);
  details.stats = std::move(stats);
  result.details = std::move(details);
  return result;
}

}  // namespace deckhort
