#pragma once

// The list of files a copy run works through, built completely before the first copy.

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <vector>

#include "deckhort/platform/dir_listing.h"

namespace deckhort {

// Relative paths kept in one buffer, so a tree of hundreds of thousands of files costs little
// more than the bytes of its names.
class FileList {
 public:
  void add(platform::NativeView folder, platform::NativeView name);
  std::size_t size() const { return ends_.size(); }
  bool empty() const { return ends_.empty(); }
  // The path relative to the listed root, with the native separator.
  platform::NativeView relative(std::size_t index) const;
  // The last component of the relative path.
  platform::NativeView name(std::size_t index) const;

 private:
  platform::NativeString text_;
  std::vector<std::size_t> ends_;
  std::vector<std::size_t> name_starts_;
};

// Every entry below `root` that is not a folder: the folder's own files in listing order, then
// its sub-folders one after another, each completely (depth first). Links to folders are
// neither entered nor listed, unlistable folders are passed over silently, and a `root` that
// is missing or not a folder gives an empty list. A stop request ends the listing early.
FileList list_tree_files(const std::filesystem::path& root, const std::atomic<bool>* stop_requested = nullptr);

}  // namespace deckhort
