#include "deckhort/backups/previous_tree_states.h"

#include <utility>

namespace deckhort {

PreviousTreeStates::PreviousTreeStates(std::filesystem::path tree, const std::atomic<bool>* stop_requested)
    : tree_(std::move(tree)) {
  if (!worth_listing()) return;
  listing_ = std::async(std::launch::async, [tree = tree_, stop_requested] {
    return list_tree_files(tree, ListingOptions{stop_requested, {}});
  });
}

PreviousTreeStates::~PreviousTreeStates() {
  if (listing_.valid()) listing_.wait();
}

const platform::FileState* PreviousTreeStates::find(platform::NativeView relative) {
  if (!indexed_) {
    if (!listing_.valid()) return nullptr;
    files_ = listing_.get();
    index_.reserve(files_.size());
    for (std::size_t i = 0; i < files_.size(); ++i) index_.emplace(files_.relative(i), i);
    indexed_ = true;
  }
  const auto found = index_.find(relative);
  return found == index_.end() ? nullptr : files_.state(found->second);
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
