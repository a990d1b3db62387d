#pragma once

// The `drives` list of a backup record: one entry per music drive whose VirtualDJ folder the
// backup holds under `drives/{folder}/VirtualDJ`, copied in this run or carried over from an
// earlier backup while the drive was not attached.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace deckhort {

inline constexpr const char* BACKUP_DRIVES_FOLDER = "drives";

struct DriveCopyRecord {
  std::string id;      // volume serial or file-system UUID (platform/drive_roots.h)
  std::string label;   // volume label or mount folder name
  std::string letter;  // "E:" at backup time on Windows, else empty
  std::string mount;   // the mount folder at backup time elsewhere, else empty
  std::string folder;  // its folder below drives/
  std::int64_t songs = 0;
  std::int64_t bytes = 0;
  // Empty: copied from the drive in this run. Otherwise the backup folder (`{stamp}_{host}`)
  // whose copy was taken over because the drive was not attached.
  std::string carried_from;
  // Content hashes of the copy when the backup was verified: path below the drive's VirtualDJ
  // folder (with '/') -> hex digest, under the record's hash_algorithm.
  std::vector<std::pair<std::string, std::string>> hashes;

  bool from_this_run() const { return carried_from.empty(); }
  // "E:" or the mount folder.
  const std::string& where() const { return letter.empty() ? mount : letter; }
};

nlohmann::ordered_json drive_records_json(const std::vector<DriveCopyRecord>& drives);
// Throws nlohmann::json::exception for wrong types (the record's parser reports it).
std::vector<DriveCopyRecord> parse_drive_records(const nlohmann::json& drives);

}  // namespace deckhort
