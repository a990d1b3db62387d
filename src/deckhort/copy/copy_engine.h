#pragma once

// The copy engine: one file or a whole tree copied safely, failures counted by reason.

#include <filesystem>

#include "deckhort/base/result.h"
#include "deckhort/copy/copy_options.h"

namespace deckhort {

// Copies one file with its content, access and modification times and permission bits,
// replacing an existing destination through a temporary file so the old one is never half
// overwritten. A failure is counted under a reason code in `stats` and logged as a SKIP text;
// with continue_on_error false it is raised again (as CopyFailure) after that.
void safe_copy2(const std::filesystem::path& src, const std::filesystem::path& dst, CopyStats& stats,
                const CopyOptions& options = {});

// Copies every file below src_root to the same relative path below dst_root: the whole list
// is built first (listing order, a folder's files before its sub-folders, depth first, links to
// folders skipped), then each file goes through safe_copy2. Nothing is ever deleted. Stops
// between files once options.stop_requested holds true, returning the figures so far.
CopyStats copy_tree(const std::filesystem::path& src_root, const std::filesystem::path& dst_root,
                    const CopyOptions& options = {});

}  // namespace deckhort
