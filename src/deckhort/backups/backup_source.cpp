/*
 * Records which folder a backup came from and compares such records with folders and with each
 * other. Paths are normalised and paired with their device. Stored paths absolute only on another
 * system are kept as spelled, and relative ones are not comparable. SourceGroups learns the
 * devices seen per path, so a record without a device joins the group of that path's one known
 * device.
 */
#include "deckhort/backups/backup_source.h"

#include <cctype>
#include <system_error>

#include "deckhort/backups/previous_backup.h"
#include "deckhort/base/text.h"
#include "deckhort/platform/hard_link.h"

namespace deckhort {

namespace fs = std::filesystem;

namespace {

// "C:\…", "C:/…" or "\\server\share\…": absolute on Windows, whichever system reads it.
bool is_windows_absolute(const std::string& text) {
  // A leading double backslash marks a UNC path. A drive letter needs a separator after the colon,
  // so "C:foo" counts as relative.
  if (text.starts_with("\\\\")) return true;
  return text.size() >= 3 && std::isalpha(static_cast<unsigned char>(text[0])) != 0 && text[1] == ':' &&
         (text[2] == '\\' || text[2] == '/');
}

// Absolute, normalised, links resolved where the folder exists, no trailing separator.
fs::path normalised(const fs::path& folder) {
  std::error_code ec;
  fs::path absolute = fs::absolute(folder, ec);
  if (ec) absolute = folder;
  fs::path normal = fs::weakly_canonical(absolute, ec);
  // Where canonicalisation fails, the path is only cleaned lexically and links stay unresolved.
  if (ec) normal = absolute.lexically_normal();
  // Drops a trailing separator ("/music/" has an empty filename and becomes "/music") but keeps a
  // bare root such as "/".
  if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
  return normal;
}

std::string device_of(const fs::path& folder) {
  std::error_code ec;
  const auto identity = platform::read_file_identity(folder, ec);
  // An unreadable identity gives an empty device, which the comparisons treat as unknown.
  return identity ? std::to_string(identity->device) : std::string();
}

constexpr char KEY_SEPARATOR = '\0';

}  // namespace

void record_source(BackupMetadata& record, const fs::path& source) {
  const fs::path normal = normalised(source);
  record.source = path_text(normal);
  record.source_device = device_of(normal);
}

SourceIdentity folder_identity(const fs::path& folder) {
  const fs::path normal = normalised(folder);
  return SourceIdentity{comparable_folder_path(normal), device_of(normal)};
}

std::optional<SourceIdentity> recorded_identity(const BackupMetadata& record) {
  const fs::path path = path_from_utf8(record.source);
  // A path absolute on this system is made comparable; one absolute only elsewhere matches only
  // the same spelling.
  if (path.is_absolute()) return SourceIdentity{comparable_folder_path(path), record.source_device};
  if (record.source.starts_with('/') || is_windows_absolute(record.source)) {
    return SourceIdentity{record.source, record.source_device};
  }
  return std::nullopt;
}

bool record_names_folder(const BackupMetadata& record, const SourceIdentity& folder) {
  const auto recorded = recorded_identity(record);
  // A record without a device matches on path alone.
  if (!recorded || recorded->path != folder.path) return false;
  return recorded->device.empty() || recorded->device == folder.device;
}

SourceGroups::SourceGroups(const std::vector<BackupFolderInfo>& backups) {
  for (const BackupFolderInfo& backup : backups) {
    if (!backup.metadata) continue;
    const auto identity = recorded_identity(*backup.metadata);
    // Only records with both an absolute path and a device add to the map.
    if (identity && !identity->device.empty()) devices_by_path_[identity->path].insert(identity->device);
  }
}

std::string SourceGroups::key_of(const BackupMetadata& record) const {
  const auto identity = recorded_identity(record);
  if (!identity) return "relative" + std::string(1, KEY_SEPARATOR) + record.source;
  std::string device = identity->device;
  if (device.empty()) {
    const auto known = devices_by_path_.find(identity->path);
    // An empty device is filled only when every record of that path named the same device. With
    // two or more devices it stays empty and forms its own group.
    if (known != devices_by_path_.end() && known->second.size() == 1) device = *known->second.begin();
  }
  return "absolute" + std::string(1, KEY_SEPARATOR) + identity->path + KEY_SEPARATOR + device;
}

}  // namespace deckhort
