#pragma once

// What a user sets on a file besides its content, kept when the tool rewrites the file: the
// permission bits and owner (on Windows the hidden, system and not-indexed attributes), and
// whether the user has locked the file against changes.

#include <filesystem>

namespace deckhort::platform {

// Gives `copy` the permission bits of `original` and, where the process may, its owner and
// group (a user who is not root keeps the file as their own). Throws deckhort::Error naming
// `copy` when the bits cannot be set.
void give_attributes_of(const std::filesystem::path& original, const std::filesystem::path& copy);

// False when the user has taken write permission away from the file: no owner write bit (on
// Windows the read-only attribute), or, for a user who is not root, no write access at all.
// Decided from the bits, so it holds for root too, whom the system would let write anyway.
bool user_may_write(const std::filesystem::path& file);

}  // namespace deckhort::platform
