#pragma once

// Copying chosen top-level folders of a backup into a VirtualDJ folder.

#include <filesystem>
#include <string>
#include <vector>

#include "deckhort/copy/copy_options.h"
#include "deckhort/base/result.h"

namespace deckhort {

struct FolderMigrationRequest {
  std::filesystem::path backup_vdj_folder;
  std::filesystem::path target_vdj_folder;
  std::vector<std::string> selected_folders;  // single names, handled in this order
  bool overwrite = true;                      // false: only add files the target lacks
};

// ok false for a missing backup or target folder; otherwise the totals in details.stats.
// A destination folder that cannot be made ends the migration, whatever continue_on_error
// says: ok false with the German reason, and the totals so far in details.stats.
Result migrate_folders(const FolderMigrationRequest& request, const CopyOptions& options = {});

// Copies only the files whose destination does not exist yet; an existing destination (file
// or anything else) is counted as skipped under DST_EXISTS.
CopyStats copy_tree_additive(const std::filesystem::path& src_root, const std::filesystem::path& dst_root,
                             const CopyOptions& options = {});

// Adds a run's counters and reasons to the totals (codes new to the totals go last); the
// examples are not carried over.
void add_stats(CopyStats& totals, const CopyStats& part);

}  // namespace deckhort
