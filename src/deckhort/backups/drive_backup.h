#pragma once

// The music drives' part of a backup: each attached drive's VirtualDJ folder copied into
// `{backup}/drives/{folder}/VirtualDJ` with the same engine as the home folder (linked to the
// previous backup's copy of the same drive when unchanged, verified when asked), and the copy
// of each drive that the previous complete backup holds but that is not attached now carried
// over (hard links where possible, else copies), so a backup never silently drops a drive.

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "deckhort/backups/drive_record.h"
#include "deckhort/backups/music_drives.h"
#include "deckhort/backups/previous_backup.h"
#include "deckhort/base/result.h"
#include "deckhort/copy/copy_engine_detail.h"

namespace deckhort {

// Which music drives a backup takes. Empty (the default): none, and nothing is carried over;
// the front ends pass the system's drives unless told otherwise (`backup --no-drives`, the
// window's check box).
struct MusicDriveChoice {
  std::optional<DriveRootSource> source;
  // Drives found already (a restore scans once for its snapshot and itself): used instead of
  // scanning `source` again.
  std::optional<MusicDriveScan> found;

  bool wanted() const { return source.has_value() || found.has_value(); }
  // The drives found now: `found`, or a scan of `source` (songs not counted).
  MusicDriveScan scan() const;
};

struct DriveBackupPlan {
  std::filesystem::path backup_dir;  // the new backup's `{stamp}_{host}` folder
  // The backup the home folder links to (none: every drive file is copied).
  std::optional<BackupTree> link_to;
  // The folder the backup is made of: each drive's newest copy in an earlier complete backup of
  // it is carried over while the drive is not attached (and linked to when the backup it links
  // to was made without the drives).
  std::filesystem::path source;
  std::filesystem::path backups_root;  // left out where it lies inside a drive's VirtualDJ folder
  bool verify = false;
};

struct DriveBackupOutcome {
  std::vector<DriveCopyRecord> records;
  std::vector<std::filesystem::path> copies;  // the drives' VirtualDJ folders in the backup
  std::vector<std::string> lines;             // German, for the result's message
  // The first copy that could not be flushed to the disk: the backup is then not complete.
  std::optional<std::filesystem::path> not_flushed;
  std::error_code flush_error;
};

// Adds the drives' files to `stats` (total, copied, skipped, linked, bytes), so a file of a
// drive that could not be saved makes the backup incomplete as a home file does. Logs one line
// per drive. Each drive's copy is flushed to the disk as the home folder's is. The drive's hashes are in its record
// when `plan.verify`.
DriveBackupOutcome back_up_music_drives(const MusicDriveChoice& choice, const DriveBackupPlan& plan,
                                        const CopyOptions& options, const CopyRunSettings& home_settings,
                                        CopyStats& stats);

// Adds one run's figures (counts, bytes, reasons with their examples, stop) to another's.
void add_run_figures(CopyStats& into, const CopyStats& run);

// "15.12.2026 07:05" for a backup folder named "26-12-15_07-05-33_host"; the name itself when
// it carries no stamp.
std::string backup_date_text(const std::string& backup_folder_name);

}  // namespace deckhort
