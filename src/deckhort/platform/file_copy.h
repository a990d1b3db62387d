#pragma once

// Copying one file with its content, access and modification times and permission bits
// (on Windows: the attributes, read-only included).

#include <filesystem>

namespace deckhort::platform {

// Copies `src` to `dst`, replacing an existing `dst`: the data go into a temporary file in the
// destination's folder, which is renamed over `dst` only once it is complete, so a failed copy
// leaves an existing destination as it was and no partial file behind. A `dst` that is a
// folder receives the file under its own name; a `dst` that is a link is replaced at its
// target. A source that is not a regular file (a pipe, a device) is refused, never read.
// Throws CopyFailure.
void copy_file_with_metadata(const std::filesystem::path& src, const std::filesystem::path& dst);

// The name of a temporary file in a destination folder: short, so it fits wherever the final
// name fits, and unique within this process.
std::filesystem::path::string_type temporary_file_name();

}  // namespace deckhort::platform
