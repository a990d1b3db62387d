/*
 * Puts each drive copy of a backup back onto its drive, matching the drive by label and id
 * wherever it is attached now. For each record entry, optionally limited to the chosen folders, it
 * copies drives/{folder}/VirtualDJ onto the drive's VirtualDJ folder with copy_tree, flushing each
 * file it replaces. Each run's figures go into one shared total, and a stop seen there ends the
 * loop before the next drive.
 */
#include "deckhort/backups/drive_restore.h"

#include <algorithm>
#include <system_error>

#include "deckhort/backups/backup_metadata.h"
#include "deckhort/backups/drive_backup.h"
#include "deckhort/base/text.h"
#include "deckhort/copy/copy_engine_detail.h"

namespace deckhort {

namespace fs = std::filesystem;

DriveRestoreOutcome restore_music_drives(const fs::path& backup_dir, const MusicDriveScan& attached,
                                         const std::optional<std::vector<std::string>>& folders,
                                         const CopyOptions& options) {
  DriveRestoreOutcome outcome;
  const BackupFolderInfo info = read_backup_folder(backup_dir);
  if (!info.metadata) return outcome;
  for (const DriveCopyRecord& drive : info.metadata->drives) {
    if (folders && std::find(folders->begin(), folders->end(), drive.folder) == folders->end()) continue;
    // outcome.stats changes here only through add_run_figures. Once it carries a stop, the
    // remaining drives get no line at all, not even a not-attached line.
    if (outcome.stats.stopped) break;
    const MusicDrive* target = find_attached_drive(attached, drive.label, drive.id);
    // A drive without a label is named by its recorded letter or mount.
    const std::string label = drive.label.empty() ? drive.where() : drive.label;
    if (target == nullptr) {
      outcome.lines.push_back("nicht angeschlossen, nicht zurückgespielt: " + label);
      outcome.not_reached.push_back(label);
      write_log(options, outcome.lines.back());
      continue;
    }
    const fs::path copy = backup_dir / BACKUP_DRIVES_FOLDER / path_from_utf8(drive.folder) / "VirtualDJ";
    write_log(options, "Spiele Musik-Laufwerk " + drive_display_name(drive.label, target->where()) +
                           " zurück von: " + path_text(copy));
    const CopyStats run = copy_tree(copy, target->vdj_folder(), options,
                                    CopyRunSettings{.flush = platform::FlushWhen::replacing, .left_out = {}});
    add_run_figures(outcome.stats, run);
    // The line gives copied/total, so "12/15" means three of the drive's fifteen files were not
    // copied in this run.
    outcome.lines.push_back("Musik-Laufwerk " + drive_display_name(drive.label, target->where()) + ": " +
                            std::to_string(run.copied) + "/" + std::to_string(run.total) + " Dateien zurückgespielt.");
  }
  return outcome;
}

}  // namespace deckhort
