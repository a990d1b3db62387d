#pragma once

// The backup tab's storage line: the size of the VirtualDJ folder, the free space on the drive
// that holds the tool's data, and whether that space is likely too small for another backup.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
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
  // What a linked backup will really write: the files that differ from the previous backup.
  std::optional<std::int64_t> bytes_to_write;
  std::string hint;
};

// Bytes another backup needs: the bytes it writes × 1.05, truncated to whole bytes.
std::int64_t space_needed_for_backup(std::int64_t backup_bytes);

// Measures `vdj_folder` (none, or not an existing folder: nothing is measured) and the free
// space of the volume that holds `app_dir`. With `linked_backups_root`, the backup links
// unchanged files to the previous backup of the folder there, so only the files that differ
// from it count against the free space. Runs on a worker thread. A stop request ends the walks
// early and gives no figures.
StorageInfo compute_storage_info(const std::optional<std::filesystem::path>& vdj_folder,
                                 const std::filesystem::path& app_dir,
                                 const std::optional<std::filesystem::path>& linked_backups_root = std::nullopt,
                                 const std::atomic<bool>* stop_requested = nullptr);

// What the Backup tab measures with: compute_storage_info, unless a test puts a walk of its
// own in its place.
using StorageMeasure = std::function<StorageInfo(
    const std::optional<std::filesystem::path>& vdj_folder, const std::filesystem::path& app_dir,
    const std::optional<std::filesystem::path>& linked_backups_root, const std::atomic<bool>* stop_requested)>;

// The hint for measured values: the warning when the free space is below what a backup that
// writes `backup_bytes` needs.
std::string storage_hint(std::optional<std::int64_t> backup_bytes, std::optional<std::int64_t> free_space);

}  // namespace deckhort::app
