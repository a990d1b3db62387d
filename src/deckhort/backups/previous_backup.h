#pragma once

// The previous backup a linked backup compares with: an unchanged file (same relative path,
// size, modification time and permission bits as the previous backup's copy, which is a
// regular file and no link) becomes a second name of that copy instead of a new copy.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "deckhort/platform/file_state.h"

namespace deckhort {

// A backup folder and the copy of the source in it.
struct BackupTree {
  std::filesystem::path backup_dir;  // the `{stamp}_{host}` folder, which holds the record
  std::filesystem::path tree;        // its `VirtualDJ` folder
  // When its run began, in seconds since 1970-01-01 UTC (rounded down), as its record says;
  // empty for a folder without a record or with no start in it.
  std::optional<std::int64_t> started;
};

// A folder's path in the form two names of the same folder share: links resolved where the
// folder exists, no trailing separator, on Windows without regard to letter case. Compares the
// source a backup record names with a folder.
std::string comparable_folder_path(const std::filesystem::path& folder);

// What a user names as a backup: a backup folder holding `VirtualDJ`, or that `VirtualDJ`
// folder itself (its parent then counts as the backup folder), with the start its record
// names. Empty when `dir` is not a folder.
std::optional<BackupTree> backup_tree_at(const std::filesystem::path& dir);

using PreviousBackup = BackupTree;

// The newest complete backup of `source` directly below `backups_root`, passing over
// `except` (the folder of the backup being made) and every backup whose run still goes on: a
// folder whose record names the same source (backup_source.h: a relative source, recorded by
// older versions, names none), or one without a record (made before backups carried one; it
// counts as complete, and the file-by-file comparison decides what is linked). Empty when
// there is none.
std::optional<PreviousBackup> find_previous_backup(const std::filesystem::path& backups_root,
                                                   const std::filesystem::path& source,
                                                   const std::filesystem::path& except = {});

// How far apart two times may lie in the same step of a file system's clock: FAT keeps
// modification times in steps of two seconds, exFAT and many network shares in seconds.
constexpr std::int64_t COARSE_TIME_STEP_SECONDS = 2;

// True when the source file is unchanged since the previous backup copied it: the previous
// copy is a regular file (itself, not through a link) with the source's size, permission bits
// and modification time, to the nanosecond. A time in whole steps of 10 ms may come from a
// file system that keeps no more (exFAT: 10 ms, FAT: 2 s, many shares: 1 s), where a rewrite
// within the step keeps the time; the two times then need to agree only to the second (a copy
// on such a drive loses the finer part), and the file counts as unchanged only when its time lies
// clearly (more than COARSE_TIME_STEP_SECONDS) before `previous_started`, the previous
// backup's start, so no rewrite after that backup's copy can share it; without a known start
// it is never unchanged. The source itself may be a link: what it leads to is compared.
bool unchanged_since_previous(const platform::FileState& source, const std::filesystem::path& previous_copy,
                              std::optional<std::int64_t> previous_started);
bool unchanged_since_previous(const platform::FileState& source, const std::optional<platform::FileState>& previous,
                              std::optional<std::int64_t> previous_started);

// The bytes a backup of `source` will really write: with a previous backup only the files that
// differ from it, without one every file. For the space check before a backup; a stop request
// ends the count early.
std::int64_t bytes_to_write(const std::filesystem::path& source, const std::optional<PreviousBackup>& previous,
                            const std::atomic<bool>* stop_requested = nullptr);

}  // namespace deckhort
