#pragma once

// Whether the user has locked a file against changes. (What a rewrite keeps of a file besides
// its content, its permission bits and owner, is given by platform/temporary_file.h.)

#include <filesystem>

namespace deckhort::platform {

// False when the user has taken write permission away from the file: no owner write bit (on
// Windows the read-only attribute), or, for a user who is not root, no write access at all.
// Decided from the bits, so it holds for root too, whom the system would let write anyway.
bool user_may_write(const std::filesystem::path& file);

}  // namespace deckhort::platform
