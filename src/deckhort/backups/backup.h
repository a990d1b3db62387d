#pragma once

// Full backups of VirtualDJ's home folder into "{backups_root}/{stamp}_{host}/VirtualDJ".

#include <chrono>
#include <filesystem>
#include <string>

#include "deckhort/backups/backup_linker.h"
#include "deckhort/backups/backup_metadata.h"
#include "deckhort/base/result.h"
#include "deckhort/copy/copy_options.h"

namespace deckhort {

// "%y-%m-%d_%H-%M-%S_{host}" for the moment given (local time) and the host name.
std::string backup_folder_name(std::chrono::system_clock::time_point when, const std::string& host);

// Copies `src` into a new time-stamped backup folder below `backups_root`: "{stamp}_{host}",
// or "{stamp}_{host}_2", "_3", ... when a backup of the same second holds the name. The folder
// appears under that name only with its record in it and stays locked while the run goes on
// (files/new_backup_folder.h); a start that fails leaves nothing behind. Its record
// deckhort-backup.json (of the given kind) says complete false while the copy runs; once the
// copy ends and what it wrote is flushed to the disk, it holds the figures and is complete
// when no file was skipped and the run was not stopped. A backups root inside `src` is left
// out (logged once). Details hold backup_dir, stats and stopped. A backups root that cannot be
// made or written into (no permission, a read-only or full drive, a file in the way) gives ok
// false with the German reason and empty details; a flush or final record that fails after
// the copy gives ok false with the details of the run, whose record stays incomplete. While
// the run goes on, its record's stopped form waits for platform::write_files_for_abrupt_end,
// which a front end calls when it ends at once (a second Ctrl+C).
//
// With `linking`, unchanged files become hard links to the previous backup's copies (stats
// `linked`; "Verlinkt: {n}" in the message) and, with verification, every copy is read back and
// compared with its source (SKIP[VERIFY_FAIL] when it differs; a complete verified backup keeps
// the hashes in its record). A backup named by `link_dest` that does not exist gives ok false
// before anything is created.
Result make_full_backup(const std::filesystem::path& src, const std::filesystem::path& backups_root,
                        const CopyOptions& options = {}, BackupKind kind = BackupKind::backup,
                        const BackupLinking& linking = {});

}  // namespace deckhort
