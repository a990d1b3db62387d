#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>

namespace deckhort {

// Total bytes of the files below the folder; links to folders are not followed, unreadable
// entries are passed over, a missing folder gives 0. A stop request ends the walk before the
// next folder; the figure is then partial.
std::int64_t get_folder_size(const std::filesystem::path& folder, const std::atomic<bool>* stop_requested = nullptr);

}  // namespace deckhort
