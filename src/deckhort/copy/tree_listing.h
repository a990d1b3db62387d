#pragma once

// The list of files a copy run works through, built completely before the first copy.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "deckhort/platform/dir_listing.h"
#include "deckhort/platform/file_state.h"

namespace deckhort {

// A folder whose listing failed or broke off part-way, relative to the listed root.
struct ListingFailure {
  platform::NativeString folder;
  std::error_code error;
};

// Relative paths kept in one buffer, so a tree of hundreds of thousands of files costs little
// more than the bytes of its names.
class FileList {
 public:
  // `size` in bytes, -1 when the listing could not read it (counted as 0); `state` where the
  // listing read it.
  void add(platform::NativeView folder, platform::NativeView name, std::int64_t size,
           const std::optional<platform::FileState>& state = std::nullopt);
  std::size_t size() const { return ends_.size(); }
  bool empty() const { return ends_.empty(); }
  // The path relative to the listed root, with the native separator.
  platform::NativeView relative(std::size_t index) const;
  // The last component of the relative path.
  platform::NativeView name(std::size_t index) const;
  std::int64_t size(std::size_t index) const { return states_[index].size; }
  std::int64_t total_bytes() const { return total_bytes_; }
  // The file's state as the listing read it; null where it did not.
  const platform::FileState* state(std::size_t index) const { return has_state_[index] ? &states_[index] : nullptr; }

  // Folders that could not be listed (completely), in the order met.
  std::vector<ListingFailure> failures;
  // True when a stop request ended the listing before every folder was visited.
  bool stopped = false;

 private:
  // About 50 bytes a file with its name: a listing of 200,000 files stays near 10 MB.
  platform::NativeString text_;
  std::vector<std::size_t> ends_;
  // A name is at most 255 characters on every file system the tool meets.
  std::vector<std::uint16_t> name_lengths_;
  // The size (at least 0) also where the listing read no state.
  std::vector<platform::FileState> states_;
  std::vector<bool> has_state_;
  std::int64_t total_bytes_ = 0;
};

struct ListingOptions {
  // Checked before each folder: a stop request ends the listing early.
  const std::atomic<bool>* stop_requested = nullptr;
  // A folder below the root (relative, native separators) that is neither listed nor entered.
  platform::NativeString left_out;
};

// Every entry below `root` that is not a folder, with its size: the folder's own files in
// listing order, then its sub-folders one after another, each completely (depth first). Links
// to folders are neither entered nor listed, and the tool's own temporary files (left by a
// crash) are not listed. A `root` that is missing or not a folder gives an empty list; any
// other folder that cannot be listed is named in `failures`.
FileList list_tree_files(const std::filesystem::path& root, const ListingOptions& options = {});

}  // namespace deckhort
