#pragma once

// verify for the music drives' copies under a backup's `drives/`: each copy against the hashes
// its drive entry stored, or, given a source, against the drive itself when it is attached.

#include <filesystem>
#include <optional>

#include "deckhort/backups/backup_metadata.h"
#include "deckhort/backups/verify.h"

namespace deckhort {

// Adds the drive copies' figures and differences to `result` (paths as
// "drives/{folder}/VirtualDJ/…"). With stored hashes each drive entry's hashes are checked; with
// a source the copies are compared with the drives found through options.drives (a drive not
// attached is named in `result.message` and left unchecked). A backup without drives adds nothing.
void verify_drive_copies(const std::filesystem::path& backup_dir, const BackupMetadata& record, bool with_source,
                         VerifyResult& result, const VerifyOptions& options);

}  // namespace deckhort
