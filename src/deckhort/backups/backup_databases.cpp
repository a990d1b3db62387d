/*
 * Reads the backup's home database.xml, reads the target's database only when its path is given
 * and exists, and then lists the home database's folder prefixes and the drive offers.
 */
#include "deckhort/backups/backup_databases.h"

#include <system_error>

namespace deckhort {

namespace fs = std::filesystem;

BackupDatabases read_backup_databases(const fs::path& backup_dir, const fs::path& target_database,
                                      const MusicDriveScan& attached) {
  BackupDatabases databases;
  databases.home =
      std::make_shared<const TrackDatabase>(read_track_database(backup_dir / "VirtualDJ" / "database.xml"));
  std::error_code ec;
  // A failing existence check reports false, so the target then stays null.
  if (!target_database.empty() && fs::exists(target_database, ec)) {
    databases.target = std::make_shared<const TrackDatabase>(read_track_database(target_database));
  }
  databases.home_prefixes = list_prefixes(*databases.home);
  databases.drives = drive_database_offers(backup_dir, attached);
  return databases;
}

}  // namespace deckhort
