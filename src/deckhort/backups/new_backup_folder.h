#pragma once

// The folder a backup run makes: it appears in the backups folder under its final name only
// with its record (and its `VirtualDJ` folder) in it, so no lister ever meets a folder that
// looks like a backup made before records existed, and its run holds the folder's lock while
// it goes on, so prune, the backup lists and linked backups see that it is running.

#include <filesystem>
#include <string>
#include <system_error>

#include "deckhort/backups/backup_metadata.h"
#include "deckhort/platform/run_lock.h"

namespace deckhort {

// The two steps of `NewBackupFolder::create` for a run that fills the folder another way (a
// restore from an off-site copy): a hidden `.deckhort-new-…` folder in `backups_root` (made
// with the root), and giving the filled folder the first free name of `name`, `name_2`, ...
// Both throw deckhort::Error naming the intended folder and the reason.
std::filesystem::path create_hidden_backup_folder(const std::filesystem::path& backups_root,
                                                  const std::filesystem::path& intended);
std::filesystem::path give_backup_folder_its_name(const std::filesystem::path& hidden,
                                                  const std::filesystem::path& backups_root, const std::string& name);

class NewBackupFolder {
 public:
  // Makes a hidden `.deckhort-new-…` folder in `backups_root` (the root too, when missing),
  // writes `record` and the `VirtualDJ` folder into it, renames it to `name`, or `name_2`,
  // `name_3`, ... when a backup of the same second holds the name, and locks it. A failure
  // removes what the call made and throws deckhort::Error naming the folder and the reason.
  static NewBackupFolder create(const std::filesystem::path& backups_root, const std::string& name,
                                const BackupMetadata& record);

  const std::filesystem::path& path() const { return path_; }
  // Why the folder could not be locked (a file system without locks), else empty: the run goes
  // on, and prune then keeps it as the newest incomplete backup of its source.
  const std::error_code& lock_error() const { return lock_error_; }

 private:
  std::filesystem::path path_;
  platform::RunLock lock_;
  std::error_code lock_error_;
};

}  // namespace deckhort
