#pragma once

// The state of every file in the previous backup's copy, listed by a thread of its own while
// the run lists the source. A repeat backup then looks each file up instead of reading it just
// before the link: the two listings share the machine's cores, and the walk only links.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <future>
#include <optional>
#include <vector>

#include "deckhort/copy/tree_listing.h"
#include "deckhort/platform/dir_listing.h"
#include "deckhort/platform/file_state.h"

namespace deckhort {

class PreviousTreeStates {
 public:
  // Starts listing `tree` where that is worth it; a stop request ends the listing early (its
  // files are then unknown).
  PreviousTreeStates(std::filesystem::path tree, const std::atomic<bool>* stop_requested);
  // Waits for the listing when it is still under way.
  ~PreviousTreeStates();
  PreviousTreeStates(const PreviousTreeStates&) = delete;
  PreviousTreeStates& operator=(const PreviousTreeStates&) = delete;

  // The state the listing read for `relative` (native separators), or null when it read none:
  // not in the tree, in a folder that could not be listed, or listed without a state. The first
  // call waits for the listing.
  const platform::FileState* find(platform::NativeView relative);

  // The state of tree/relative: as listed, or read from the file now where the listing has none.
  std::optional<platform::FileState> state_of(platform::NativeView relative);

  // Whether the system's listing reads the states on the way: where it does not (Windows), a
  // look-up costs what reading the file itself costs, and no listing is started.
  static bool worth_listing();

 private:
  void build_index();

  std::filesystem::path tree_;
  std::future<FileList> listing_;  // not valid where no listing was started
  // Filled on the first find.
  FileList files_;
  // An open-addressing hash table of files_'s entries by relative path: each slot holds an
  // entry's index + 1, or 0 when free; a power of two at least twice as many as the entries.
  // Four bytes a file, where a node-based map takes some fifty.
  std::vector<std::uint32_t> slots_;
  bool indexed_ = false;
};

}  // namespace deckhort
