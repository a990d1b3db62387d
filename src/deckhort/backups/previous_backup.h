#pragma once

// The previous backup a linked backup compares with: an unchanged file (same relative path,
// size, modification second and permission bits as the previous backup's copy) becomes a
// second name of that copy instead of a new copy.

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
};

// A folder's path in the form two names of the same folder share: links resolved where the
// folder exists, no trailing separator, on Windows without regard to letter case. Compares the
// source a backup record names with a folder.
std::string comparable_folder_path(const std::filesystem::path& folder);

// What a user names as a backup: a backup folder holding `VirtualDJ`, or that `VirtualDJ`
// folder itself (its parent then counts as the backup folder). Empty when `dir` is not a folder.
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

// True when the previous copy is a regular file with the source's size, modification second
// and permission bits.
bool unchanged_since_previous(const platform::FileState& source, const std::filesystem::path& previous_copy);
bool unchanged_since_previous(const platform::FileState& source, const std::optional<platform::FileState>& previous);

// The bytes a backup of `source` will really write: with a previous backup only the files that
// differ from it, without one every file. For the space check before a backup; a stop request
// ends the count early.
std::int64_t bytes_to_write(const std::filesystem::path& source, const std::optional<PreviousBackup>& previous,
                            const std::atomic<bool>* stop_requested = nullptr);

}  // namespace deckhort
