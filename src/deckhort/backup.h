#pragma once

// Full backups of VirtualDJ's home folder into "{backups_root}/{stamp}_{host}/VirtualDJ".

#include <chrono>
#include <filesystem>
#include <string>

#include "deckhort/copy_options.h"
#include "deckhort/result.h"

namespace deckhort {

// "%y-%m-%d_%H-%M-%S_{host}" for the moment given (local time) and the host name.
std::string backup_folder_name(std::chrono::system_clock::time_point when, const std::string& host);

// Copies `src` into a new time-stamped backup folder below `backups_root`. ok is always true;
// details hold backup_dir and stats. A backup folder that cannot be created throws.
Result make_full_backup(const std::filesystem::path& src, const std::filesystem::path& backups_root,
                        const CopyOptions& options = {});

}  // namespace deckhort
