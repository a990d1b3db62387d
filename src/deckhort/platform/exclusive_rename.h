#pragma once

// Giving a finished folder its final name without ever taking the name from something else:
// rename() replaces an empty folder of the same name, which would let two runs share one.

#include <filesystem>
#include <system_error>

namespace deckhort::platform {

// Renames `from` to `to` (both in one file system). Anything already named `to`, even an empty
// folder, stays and makes the call fail with std::errc::file_exists; other failures return the
// system's error. Where the file system cannot rename exclusively (some network and FUSE ones),
// the name is checked just before a plain rename.
[[nodiscard]] std::error_code rename_without_replacing(const std::filesystem::path& from,
                                                       const std::filesystem::path& to);

}  // namespace deckhort::platform
