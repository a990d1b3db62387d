#pragma once

// Copying a backup's VirtualDJ folder back over a VirtualDJ folder, never deleting anything.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "deckhort/copy/copy_options.h"
#include "deckhort/backups/backup_linker.h"
#include "deckhort/backups/drive_restore.h"
#include "deckhort/base/result.h"

namespace deckhort {

struct RestoreRequest {
  std::filesystem::path backup_vdj_folder;
  std::filesystem::path target_vdj_folder;
  bool make_target_snapshot = true;
  std::optional<std::filesystem::path> snapshot_root;
};

// ok false (nothing touched) for a missing backup folder, a missing target, or a snapshot asked
// for without a snapshot root (or with an empty one); otherwise the copied figures in
// details.stats, and with a snapshot its backup folder in details.target_snapshot. A snapshot
// that skipped a file or was stopped keeps the target untouched: ok false, with the snapshot's
// folder in details.target_snapshot and details.stopped; so does a snapshot that could not be
// made (a snapshot root that cannot be made or written into), its reason followed by
// "Restore nicht gestartet.". Each file that replaces one of the
// target's is flushed to the disk before it takes the old one's place.
// The snapshot is a backup like any other and links to the previous one with
// `snapshot_linking` (the window's check box); the restore itself always copies, so changing a
// restored file never changes a backup.
// With `drives`, the snapshot saves each attached music drive's VirtualDJ folder too, and then
// each chosen drive copy of the backup goes back onto its drive when that is attached
// (details.drives_not_reached names the others).
Result restore_full_backup(const RestoreRequest& request, const CopyOptions& options = {},
                           const BackupLinking& snapshot_linking = {}, const DriveRestoreChoice& drives = {});

}  // namespace deckhort
