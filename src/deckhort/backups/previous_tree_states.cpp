/*
 * Holds the states of the previous tree's files. The constructor starts `list_tree_files` on its
 * own thread (except on Windows). The first `find` waits for that listing and builds a
 * linear-probing index over it. `state_of` reads the file itself wherever the index has no entry.
 */
#include "deckhort/backups/previous_tree_states.h"

#include <functional>
#include <limits>
#include <utility>

namespace deckhort {

PreviousTreeStates::PreviousTreeStates(std::filesystem::path tree, const std::atomic<bool>* stop_requested)
    : tree_(std::move(tree)) {
  if (!worth_listing()) return;
  // The path is captured by copy; `stop_requested` must stay alive until the listing ends.
  listing_ = std::async(std::launch::async, [tree = tree_, stop_requested] {
    return list_tree_files(tree, ListingOptions{stop_requested, {}});
  });
}

PreviousTreeStates::~PreviousTreeStates() {
  if (listing_.valid()) listing_.wait();
}

void PreviousTreeStates::build_index() {
  // Set before `get()`, which makes the future unusable, so a later call does not build the index
  // again.
  indexed_ = true;
  files_ = listing_.get();
  // Beyond four billion files the tree is looked up file by file instead.
  if (files_.size() >= std::numeric_limits<std::uint32_t>::max() / 2) return;
  // Example: 20 files give 16 → 32 → 64, since 32 < 40; the mask is then 63.
  std::size_t capacity = 16;
  while (capacity < 2 * files_.size()) capacity *= 2;
  slots_.assign(capacity, 0);
  const std::size_t mask = capacity - 1;
  for (std::size_t i = 0; i < files_.size(); ++i) {
    std::size_t slot = std::hash<platform::NativeView>{}(files_.relative(i)) & mask;
    while (slots_[slot] != 0) slot = (slot + 1) & mask;
    // Storing index + 1 keeps 0 free as the "empty slot" mark. At least half the slots stay free,
    // so probing always ends.
    slots_[slot] = static_cast<std::uint32_t>(i + 1);
  }
}

const platform::FileState* PreviousTreeStates::find(platform::NativeView relative) {
  if (!indexed_) {
    // With no listing (Windows), callers fall back to reading the file.
    if (!listing_.valid()) return nullptr;
    build_index();
  }
  if (slots_.empty()) return nullptr;
  const std::size_t mask = slots_.size() - 1;
  // Probing stops at the first free slot; colliding entries are told apart by comparing the full
  // path.
  for (std::size_t slot = std::hash<platform::NativeView>{}(relative)&mask; slots_[slot] != 0;
       slot = (slot + 1) & mask) {
    const std::size_t index = slots_[slot] - 1;
    if (files_.relative(index) == relative) return files_.state(index);
  }
  return nullptr;
}

std::optional<platform::FileState> PreviousTreeStates::state_of(platform::NativeView relative) {
  if (const platform::FileState* listed = find(relative)) return *listed;
  return platform::read_file_state(tree_ / platform::NativeString(relative));
}

bool PreviousTreeStates::worth_listing() {
#ifdef _WIN32
  return false;
#else
  return true;
#endif
}

}  // namespace deckhort
