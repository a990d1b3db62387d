#pragma once

// The copy of a file's old bytes that a rewrite keeps beside it. An earlier copy is never
// overwritten: the first is "<name>.bak", later ones carry the moment in their name.

#include <chrono>
#include <filesystem>
#include <string_view>

namespace deckhort {

// "<name>.bak" when that is free, else "<name>.{yyyy-mm-dd_HH-MM-SS}.bak" (local time), with
// "_2", "_3", ... before ".bak" when that is taken too.
std::filesystem::path free_bak_path(const std::filesystem::path& file, std::chrono::system_clock::time_point now);

// Writes `old_bytes` to the free .bak path for `file` as a new file with the permission bits and
// owner of `file`, and returns that path. Nothing that stands under a .bak name (an earlier copy,
// a link) is ever overwritten or followed. Throws deckhort::Error when it cannot be written.
std::filesystem::path keep_bak_copy(const std::filesystem::path& file, std::string_view old_bytes);

}  // namespace deckhort
