#pragma once

// The record `deckhort-backup.json` that every backup folder `{stamp}_{host}` holds beside its
// `VirtualDJ` folder: what kind of backup it is, where it came from, and whether it is
// complete. It is written when a run starts (complete false) and again when it ends, so a
// crash or a stopped run never leaves a backup that looks whole. Beside it lies
// `deckhort-backup.lock`, which the run holds locked while it goes on.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "deckhort/backups/content_hash.h"

namespace deckhort {

inline constexpr std::string_view BACKUP_METADATA_FILE = "deckhort-backup.json";
inline constexpr std::string_view BACKUP_LOCK_FILE = "deckhort-backup.lock";

enum class BackupKind { backup, restore_snapshot, migration_target_backup };

// "backup", "restore-snapshot", "migration-target-backup".
std::string_view backup_kind_name(BackupKind kind);
std::optional<BackupKind> backup_kind_from_name(std::string_view name);

struct BackupMetadata {
  BackupKind kind = BackupKind::backup;
  // The folder that was backed up, UTF-8: absolute, normalised, links resolved. Older versions
  // recorded it as typed, so it may be relative there (see backup_source.h).
  std::string source;
  // The device (file system; on Windows the volume serial number) that held it, in decimal;
  // empty in older records and where it could not be read.
  std::string source_device;
  std::string host;
  std::string started;   // metadata_timestamp(); local time with its offset
  std::string finished;  // empty while the run goes on (written as null)
  std::int64_t files_total = 0;
  std::int64_t files_copied = 0;  // linked files included
  std::int64_t files_skipped = 0;
  std::int64_t bytes = 0;         // bytes of the files in the backup
  std::int64_t linked = 0;        // files hard-linked to a previous backup's copy
  std::int64_t bytes_copied = 0;  // bytes really written (linked files excluded)
  bool complete = false;
  bool stopped = false;
  std::string version;  // the tool's version that wrote the record
  // Content hashes of a verified backup: key of the relative path (hash_key) -> hex digest.
  // Written only when not empty, together with the algorithm's name and the keys' form (records
  // without it are read as HashKeyForm::lossy).
  std::string hash_algorithm;
  HashKeyForm hash_keys = HashKeyForm::escaped;
  std::vector<std::pair<std::string, std::string>> hashes;
};

// "2026-12-15T07:05:33+01:00": local time with its UTC offset, so a backup read on another
// machine still tells when it was made.
std::string metadata_timestamp(std::chrono::system_clock::time_point when);

// Writes the record into `backup_dir` atomically (and durably, as every single-file rewrite).
// Throws deckhort::Error when it cannot.
void write_backup_metadata(const std::filesystem::path& backup_dir, const BackupMetadata& metadata);

// The record as JSON text, and back. Parsing throws deckhort::Error for anything that is not a
// record (wrong types, unknown kind); members it does not know are ignored, missing counters
// are 0.
std::string backup_metadata_json(const BackupMetadata& metadata);
BackupMetadata parse_backup_metadata(std::string_view json_text);

enum class MetadataState {
  absent,      // made before backups carried a record: counts as complete
  valid,
  unreadable,  // present but not a record (cut off by a crash, edited): counts as incomplete
};

struct BackupFolderInfo {
  std::filesystem::path folder;  // the `{stamp}_{host}` folder
  std::string name;              // its folder name, the value used for paths
  MetadataState state = MetadataState::absent;
  std::optional<BackupMetadata> metadata;  // set when state is valid
  // Its run still goes on: the folder's lock file is locked (see platform/run_lock.h).
  bool running = false;

  bool complete() const;
  // The kind the record names; a folder without a record counts as a full backup.
  BackupKind kind() const;
};

// Reads the record and tests the run's lock.
BackupFolderInfo read_backup_folder(const std::filesystem::path& backup_dir);

// True while the run that makes the backup in `backup_dir` goes on (its lock is held).
bool backup_is_running(const std::filesystem::path& backup_dir);

// The folders directly below `backups_root` (links to folders count, names starting with '.'
// do not), newest first: by name in code point order, descending (without regard to letter
// case on Windows). A missing root gives an empty list.
std::vector<BackupFolderInfo> list_backup_folders(const std::filesystem::path& backups_root);

}  // namespace deckhort
