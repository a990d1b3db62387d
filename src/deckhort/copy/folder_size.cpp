/*
 * Sums the sizes of the files below a folder, walking its folders depth first with an explicit
 * stack of pending paths instead of recursion.
 */
#include "deckhort/copy/folder_size.h"

#include <vector>

#include "deckhort/platform/dir_listing.h"

namespace deckhort {

namespace fs = std::filesystem;

std::int64_t get_folder_size(const fs::path& folder, const std::atomic<bool>* stop_requested) {
  std::int64_t total = 0;
  std::vector<fs::path> pending{folder};
  while (!pending.empty() && (stop_requested == nullptr || !stop_requested->load())) {
    const fs::path current = std::move(pending.back());
    pending.pop_back();
    platform::list_folder(current, true, [&](const platform::FolderEntry& entry) {
      if (entry.kind == platform::EntryKind::folder) {
        pending.push_back(current / platform::NativeString(entry.name));
      } else if (entry.kind == platform::EntryKind::file && entry.size > 0) {
        // Only positive sizes reach the total, so an entry whose size reads as zero or below adds
        // nothing.
        total += entry.size;
      }
    });
  }
  return total;
}

}  // namespace deckhort
