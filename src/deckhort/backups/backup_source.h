#pragma once

// Which folder a backup was made of, told apart from every other folder whatever working folder
// or spelling named it: a record names its source by the absolute, normalised path (links
// resolved) and the device that held it (on Windows the volume serial number), so two folders of
// one name on two drives, or two "VirtualDJ" folders typed in two working folders, never count
// as one. Prune keeps backups per source and a linked backup compares with a backup of its own
// source only, so this decides what may be deleted and what is linked against.

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "deckhort/backups/backup_metadata.h"

namespace deckhort {

struct SourceIdentity {
  // In comparable form (see comparable_folder_path); a path that is absolute only on another
  // system (a backups folder shared by a Windows and a macOS machine) as its record spells it.
  std::string path;
  std::string device;  // decimal; empty when unknown

  bool operator==(const SourceIdentity&) const = default;
};

// Names `source` in the record: `source` and `source_device`.
void record_source(BackupMetadata& record, const std::filesystem::path& source);

// The identity of a folder on this machine.
SourceIdentity folder_identity(const std::filesystem::path& folder);

// The identity a record names. Empty for a relative source, which older versions recorded as
// typed: the working folder it was relative to is unknown, so it names no folder for sure.
std::optional<SourceIdentity> recorded_identity(const BackupMetadata& record);

// True when the record names the folder: the same path, and the same device where the record
// knows its device (older records do not).
bool record_names_folder(const BackupMetadata& record, const SourceIdentity& folder);

// The sources of the backups in one backups folder, as prune groups them. Records of one path
// and device form a group; a record without a device (older versions) joins the group of its
// path when that path is known with one device only, else it forms a group with the other
// device-less records of its path. A relative source forms a group with the records of the same
// text only, never with any other.
class SourceGroups {
 public:
  explicit SourceGroups(const std::vector<BackupFolderInfo>& backups);

  std::string key_of(const BackupMetadata& record) const;

 private:
  std::map<std::string, std::set<std::string>> devices_by_path_;
};

}  // namespace deckhort
