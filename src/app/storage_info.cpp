#include "app/storage_info.h"

#include <system_error>

#include "deckhort/utils.h"

namespace deckhort::app {

namespace fs = std::filesystem;

std::int64_t space_needed_for_backup(std::int64_t folder_size) {
  return static_cast<std::int64_t>(static_cast<double>(folder_size) * 1.05);
}

std::string storage_hint(std::optional<std::int64_t> folder_size, std::optional<std::int64_t> free_space) {
  if (folder_size && free_space && *free_space < space_needed_for_backup(*folder_size)) return STORAGE_WARNING;
  return {};
}

StorageInfo compute_storage_info(const std::optional<fs::path>& vdj_folder, const fs::path& app_dir) {
  StorageInfo info;
  std::error_code ec;
  if (!vdj_folder || !fs::is_directory(*vdj_folder, ec)) {
    info.hint = STORAGE_HINT_NOT_FOUND;
    return info;
  }
  try {
    info.folder_size = get_folder_size(*vdj_folder);
  } catch (...) {
    // The size stays unavailable and shows "-".
  }
  try {
    info.free_space = get_free_space(app_dir);
  } catch (...) {
    // The free space stays unavailable and shows "-".
  }
  info.hint = storage_hint(info.folder_size, info.free_space);
  return info;
}

}  // namespace deckhort::app
