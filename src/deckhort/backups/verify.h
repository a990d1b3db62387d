#pragma once

// Checking a backup: every file of its `VirtualDJ` folder against the folder it was made from
// (size, modification time and content hash), or against the hashes its record stored when it
// was made with verification, so it can be checked years later on another machine.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "deckhort/backups/music_drives.h"
#include "deckhort/copy/copy_options.h"

namespace deckhort {

enum class VerifyProblem {
  content_differs,
  size_differs,
  time_differs,
  missing_in_backup,  // in the source (or in the stored hashes), not in the backup
  missing_in_source,
  no_stored_hash,     // a file in the backup that the stored hashes do not name
  unreadable,
};

// "CONTENT", "SIZE", "TIME", "MISSING_IN_BACKUP", "MISSING_IN_SOURCE", "NO_HASH", "UNREADABLE":
// for scripts.
std::string_view verify_problem_code(VerifyProblem problem);
// "Inhalt verschieden", ...: for people.
std::string_view verify_problem_text(VerifyProblem problem);

struct VerifyDifference {
  std::string path;  // relative to the backup's `VirtualDJ` folder, with '/'
  VerifyProblem problem;
  std::string detail;  // e.g. both sizes; may be empty
};

struct VerifyResult {
  bool ok = true;        // false when the check could not be made at all (message says why)
  std::string message;   // German; lines joined by '\n'
  std::int64_t checked = 0;   // files of the backup that were compared
  std::int64_t matching = 0;  // of those, the ones that matched
  std::vector<VerifyDifference> differences;
  bool stopped = false;  // a stop request ended the check early

  // True when the check was made to the end and found nothing.
  bool all_match() const { return ok && !stopped && differences.empty(); }
};

struct VerifyOptions {
  ProgressFn progress;  // after each file of the backup
  const std::atomic<bool>* stop_requested = nullptr;
  // With a source: where the music drives are looked for, so that their copies under drives/
  // are compared with them (absent: the copies are not compared). Without a source the copies
  // are checked against their stored hashes.
  std::optional<DriveRootSource> drives;
};

// `backup` is a `{stamp}_{host}` folder or its `VirtualDJ` folder. With a source, each file of
// the backup is compared with the source's file of the same relative path (times count as equal
// within 2 seconds: FAT drives keep even seconds), and files only the source has are listed too.
// Without one, each file is compared with the hash its record stored. ok false for a missing
// backup or source, a backup folder whose VirtualDJ folder is gone, and a backup whose record
// holds no hashes.
VerifyResult verify_backup(const std::filesystem::path& backup, const std::optional<std::filesystem::path>& source,
                           const VerifyOptions& options = {});

}  // namespace deckhort
