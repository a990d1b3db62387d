/*
 * Copies the VirtualDJ folder into a new folder below the backups root, named from the local time
 * and the host name, and returns a Result whose message and details describe the copy.
 */
#include "deckhort/backup.h"

#include "deckhort/platform/system.h"
#include "deckhort/text.h"
#include "deckhort/utils.h"

namespace deckhort {

namespace fs = std::filesystem;

std::string backup_folder_name(std::chrono::system_clock::time_point when, const std::string& host) {
  return format_local_time(when, "%y-%m-%d_%H-%M-%S") + "_" + host;
}

Result make_full_backup(const fs::path& src, const fs::path& backups_root, const CopyOptions& options) {
  const fs::path backup_dir =
      backups_root / path_from_utf8(backup_folder_name(std::chrono::system_clock::now(), platform::host_name()));
  const fs::path destination = backup_dir / "VirtualDJ";
  // The destination folder, along with its time-stamped parent, is created before the copy starts.
  ensure_dir(destination);
  CopyStats stats = copy_tree(src, destination, options);
  Result result;
  // For example, 10 files listed with 2 skipped gives "8/10 Dateien" and "Übersprungen: 2",
  // assuming copied and skipped add up to total.
  result.message = "Backup abgeschlossen: " + std::to_string(stats.copied) + "/" + std::to_string(stats.total) +
                   " Dateien\nÜbersprungen: " + std::to_string(stats.skipped) + "\nDetails: " + render_reasons(stats);
  result.details.backup_dir = path_text(backup_dir);
  result.details.stats = std::move(stats);
  return result;
}

}  // namespace deckhort
