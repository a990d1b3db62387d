#pragma once

// Every track database a backup holds, as the "Pfade anpassen …" dialog shows them: the home
// folder's database.xml first, with the target's database it would be merged into, then the
// database of each music drive the backup saved, each with the folders of its songs and the
// one rule its drive is offered (its root at backup time -> its root now).

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "deckhort/backups/drive_move.h"
#include "deckhort/track_database/prefixes.h"
#include "deckhort/track_database/track_database.h"

namespace deckhort {

struct BackupDatabases {
  std::shared_ptr<const TrackDatabase> home;    // {backup}/VirtualDJ/database.xml
  std::shared_ptr<const TrackDatabase> target;  // the target's database.xml; null when it has none
  PrefixListing home_prefixes;
  std::vector<DriveDatabaseOffer> drives;  // in the backup record's order
};

// Reads the backup's home database, the target's when `target_database` exists, and the drive
// databases of the backup. Throws TrackDatabaseRefused naming the file and the fault for the home
// or target database; a drive copy that cannot be read shows no folders (its move says why).
BackupDatabases read_backup_databases(const std::filesystem::path& backup_dir,
                                      const std::filesystem::path& target_database, const MusicDriveScan& attached);

}  // namespace deckhort
