#pragma once

// Helpers for the tests of linked backups, verification and pruning: file times to the
// nanosecond, and backup folders with a record.

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "deckhort/files/backup_metadata.h"

namespace deckhort::test {

inline void set_modified(const std::filesystem::path& file, std::int64_t seconds, long nanoseconds = 0) {
  const timespec times[2] = {{static_cast<time_t>(seconds), nanoseconds}, {static_cast<time_t>(seconds), nanoseconds}};
  if (::utimensat(AT_FDCWD, file.c_str(), times, 0) != 0) throw std::runtime_error("utimensat failed");
}

// A `{name}` backup folder below `root` with a `VirtualDJ` folder and a record naming `source`.
inline std::filesystem::path make_backup_folder(const std::filesystem::path& root, const std::string& name,
                                                const std::string& source, bool complete = true) {
  const std::filesystem::path folder = root / name;
  std::filesystem::create_directories(folder / "VirtualDJ");
  BackupMetadata record;
  record.source = source;
  record.host = "studio";
  record.complete = complete;
  write_backup_metadata(folder, record);
  return folder;
}

}  // namespace deckhort::test
