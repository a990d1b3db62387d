#pragma once

// The backup tab's storage line: the size of the VirtualDJ folder, the free space on the drive
// that holds the tool's data, and whether that space is likely too small for another backup.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace deckhort::app {

inline constexpr const char* STORAGE_HINT_NOT_FOUND = "Hinweis: VirtualDJ-Ordner nicht gefunden.";
inline constexpr const char* STORAGE_WARNING =
    "WARNUNG: Freier Speicher reicht voraussichtlich nicht für ein weiteres Vollbackup. "
    "Tipp: Cache/Tidal/Analyse/Covers ggf. bereinigen.";

struct StorageInfo {
  std::optional<std::int64_t> folder_size;
  std::optional<std::int64_t> free_space;
  std::string hint;
};

// Bytes another full backup needs: the size × 1.05, truncated to whole bytes.
std::int64_t space_needed_for_backup(std::int64_t folder_size);

// Measures `vdj_folder` (none, or not an existing folder: nothing is measured) and the free
// space of the volume that holds `app_dir`. Runs on a worker thread.
StorageInfo compute_storage_info(const std::optional<std::filesystem::path>& vdj_folder,
                                 const std::filesystem::path& app_dir);

// The hint for measured values: the warning when the free space is below what a backup needs.
std::string storage_hint(std::optional<std::int64_t> folder_size, std::optional<std::int64_t> free_space);

}  // namespace deckhort::app
