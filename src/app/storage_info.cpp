#include "app/storage_info.h"

#include <system_error>

#include "deckhort/backups/previous_backup.h"
#include "deckhort/copy/folder_size.h"
#include "deckhort/platform/paths.h"

namespace deckhort::app {

namespace fs = std::filesystem;

std::int64_t space_needed_for_backup(std::int64_t backup_bytes) {
  return static_cast<std::int64_t>(static_cast<double>(backup_bytes) * 1.05);
}

std::string storage_hint(std::optional<std::int64_t> backup_bytes, std::optional<std::int64_t> free_space) {
  if (backup_bytes && free_space && *free_space < space_needed_for_backup(*backup_bytes)) return STORAGE_WARNING;
  return {};
}

StorageInfo compute_storage_info(const std::optional<fs::path>& vdj_folder, const fs::path& app_dir,
                                 const std::optional<fs::path>& linked_backups_root,
                                 const std::atomic<bool>* stop_requested) {
  const auto stopped = [stop_requested] { return stop_requested != nullptr && stop_requested->load(); };
  StorageInfo info;
  std::error_code ec;
  if (!vdj_folder || !fs::is_directory(*vdj_folder, ec)) {
    info.hint = STORAGE_HINT_NOT_FOUND;
    return info;
  }
  try {
    info.folder_size = get_folder_size(*vdj_folder, stop_requested);
  } catch (...) {
    // The size stays unavailable and shows "-".
  }
  try {
    info.free_space = get_free_space(app_dir);
  } catch (...) {
    // The free space stays unavailable and shows "-".
  }
  if (linked_backups_root) {
    try {
      if (const auto previous = find_previous_backup(*linked_backups_root, *vdj_folder)) {
        info.bytes_to_write = bytes_to_write(*vdj_folder, previous, stop_requested);
      }
    } catch (...) {
      // Without the figure the whole folder counts, as for a backup that copies everything.
    }
  }
  // A walk cut short measured part of the folder only.
  if (stopped()) return StorageInfo{};
  info.hint = storage_hint(info.bytes_to_write ? info.bytes_to_write : info.folder_size, info.free_space);
  return info;
}

}  // namespace deckhort::app
