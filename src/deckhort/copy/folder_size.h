#pragma once

#include <cstdint>
#include <filesystem>

namespace deckhort {

// Total bytes of the files below the folder; links to folders are not followed, unreadable
// entries are passed over, a missing folder gives 0.
std::int64_t get_folder_size(const std::filesystem::path& folder);

}  // namespace deckhort
