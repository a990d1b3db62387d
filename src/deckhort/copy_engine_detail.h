#pragma once

// Pieces of the copy engine that the additive copy of the folder migration shares.

#include <filesystem>
#include <functional>
#include <string>

#include "deckhort/copy_options.h"
#include "deckhort/platform/dir_listing.h"
#include "deckhort/result.h"

namespace deckhort {

// The destination folder made for the previous file: files of one folder come one after
// another, so most files need no folder check of their own.
struct ParentFolderCache {
  std::filesystem::path last_created;
};

// safe_copy2 with a cache of the last parent folder created.
void copy_one_file(const std::filesystem::path& src, const std::filesystem::path& dst, CopyStats& stats,
                   const CopyOptions& options, ParentFolderCache* cache);

bool stop_requested(const CopyOptions& options);

// True when something exists at the path; a check that fails counts as nothing there.
bool exists_quietly(const std::filesystem::path& path);

// Called for each listed file with its source, its destination and its path relative to the roots.
using ListedFileHandler = std::function<void(const std::filesystem::path& src, const std::filesystem::path& dst,
                                             const std::filesystem::path& relative, ParentFolderCache& cache)>;

// The walk every copy run shares: lists all files below src_root first, then hands them to
// `handle` in list order, calls `progress` after each and stops between files on request.
void for_each_listed_file(const std::filesystem::path& src_root, const std::filesystem::path& dst_root,
                          const CopyOptions& options, const ListedFileHandler& handle);

// A native name as UTF-8 text (bytes passed through unchanged on Linux).
std::string native_text(platform::NativeView text);

}  // namespace deckhort
