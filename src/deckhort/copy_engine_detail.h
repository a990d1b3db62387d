#pragma once

// Pieces of the copy engine that the additive copy of the folder migration shares.

#include <filesystem>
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

// A native name as UTF-8 text (bytes passed through unchanged on Linux).
std::string native_text(platform::NativeView text);

}  // namespace deckhort
