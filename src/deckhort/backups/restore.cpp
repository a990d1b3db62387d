/*
 * Restores a backup's VirtualDJ folder over a target VirtualDJ folder by copying, after checking
 * that both folders exist and, when asked, taking a full snapshot of the target first. The music
 * drives are scanned once before the snapshot, so the snapshot and the later drive restore work
 * from the same drive list. A snapshot that fails, stops or skips any file ends the run before the
 * target is written. Drive copies go back only when drives were wanted and the main copy was not
 * stopped; their figures and lines join the result's stats and message.
 */
#include "deckhort/backups/restore.h"

#include "deckhort/backups/backup.h"
#include "deckhort/backups/drive_restore.h"
#include "deckhort/base/text.h"
#include "deckhort/copy/copy_engine.h"
#include "deckhort/copy/copy_engine_detail.h"

namespace deckhort {

namespace fs = std::filesystem;

namespace {

// Files of the target that the snapshot did not save: those it skipped or never reached, and
// each folder it could not list.
std::int64_t files_not_saved(const CopyStats& snapshot) {
  // total minus copied covers both skipped and unreached files; each unlisted folder adds one
  // more. Example: total 100, copied 97 and one LIST_FAIL give 3 + 1 = 4.
  return snapshot.total - snapshot.copied + snapshot.reason_count("LIST_FAIL");
}

// The restore replaces the target's files, so it starts only once each of them is saved.
Result restore_not_started(const CopyStats& snapshot, ResultDetails details) {
  std::string message = "Snapshot unvollständig (" + std::to_string(files_not_saved(snapshot)) +
                        " Dateien nicht gesichert). Restore nicht gestartet.";
  // The stop notice comes first, so the reader sees why the snapshot is short before the refusal.
  if (snapshot.stopped) message = stopped_message(snapshot) + "\n" + message;
  details.stopped = snapshot.stopped;
  return Result{false, std::move(message), std::move(details)};
}

std::string completed_message(const CopyStats& stats) {
  return "Restore abgeschlossen.\nDateien gesamt: " + std::to_string(stats.total) +
         "\nKopiert: " + std::to_string(stats.copied) + "\nÜbersprungen: " + std::to_string(stats.skipped) +
         "\nGründe: " + render_reasons(stats);
}

}  // namespace

Result restore_full_backup(const RestoreRequest& request, const CopyOptions& options,
                           const BackupLinking& snapshot_linking, const DriveRestoreChoice& drive_choice) {
  if (!exists_quietly(request.backup_vdj_folder)) {
    return Result::failure("Backup-Ordner fehlt: " + path_text(request.backup_vdj_folder));
  }
  if (!exists_quietly(request.target_vdj_folder)) {
    return Result::failure("Ziel-Ordner fehlt: " + path_text(request.target_vdj_folder));
  }
  ResultDetails details;
  // Scanned once, so the snapshot saves the very drives the restore then writes onto.
  MusicDriveChoice drives;
  if (drive_choice.drives.wanted()) drives.found = drive_choice.drives.scan();
  if (request.make_target_snapshot) {
    // An empty path would put the snapshot into the working folder, wherever that is.
    if (!request.snapshot_root || request.snapshot_root->empty()) {
      return Result::failure("snapshot_root ist leer, Snapshot kann nicht erstellt werden.");
    }
    write_log(options, "Erstelle Ziel-Snapshot (empfohlen)...");
    Result snapshot = make_full_backup(request.target_vdj_folder, *request.snapshot_root, options,
                                       BackupKind::restore_snapshot, snapshot_linking, drives);
    details.target_snapshot = snapshot.details.backup_dir;
    if (!snapshot.ok) {
      details.stopped = snapshot.details.stopped;
      return Result{false, snapshot.message + "\nRestore nicht gestartet.", std::move(details)};
    }
    const CopyStats& saved = *snapshot.details.stats;
    // The snapshot itself succeeded here, yet any skip or stop still blocks the restore;
    // details.target_snapshot is already set, so the caller learns where the partial snapshot
    // lies.
    if (saved.stopped || saved.skipped > 0) return restore_not_started(saved, std::move(details));
  }
  write_log(options, "Starte Restore von: " + path_text(request.backup_vdj_folder));
  CopyStats stats = copy_tree(request.backup_vdj_folder, request.target_vdj_folder, options,
                              CopyRunSettings{.flush = platform::FlushWhen::replacing, .left_out = {}});
  std::vector<std::string> drive_lines;
  if (drives.wanted() && !stats.stopped) {
    fs::path vdj_folder = request.backup_vdj_folder.lexically_normal();
    // A trailing separator leaves lexically_normal with an empty filename: "B/VirtualDJ/" has
    // none, so this step gives "B/VirtualDJ", and the parent_path below then gives the backup
    // folder "B".
    if (!vdj_folder.has_filename()) vdj_folder = vdj_folder.parent_path();
    DriveRestoreOutcome restored =
        restore_music_drives(vdj_folder.parent_path(), *drives.found, drive_choice.folders, options);
    // Folds the drive restore's counts into the main figures, so the completion message counts
    // drive files too.
    add_run_figures(stats, restored.stats);
    drive_lines = std::move(restored.lines);
    details.drives_not_reached = std::move(restored.not_reached);
  }
  Result result;
  // A stopped copy reports only the stop, never the completed figures; drive lines are empty then,
  // because the drive step did not run.
  result.message = stats.stopped ? stopped_message(stats) : completed_message(stats);
  for (const std::string& line : drive_lines) result.message += "\n" + line;
  details.stopped = stats.stopped;
  details.stats = std::move(stats);
  result.details = std::move(details);
  return result;
}

}  // namespace deckhort
