#pragma once

// What a linked backup compares to decide that a file is unchanged since the previous backup,
// read with one system call per file.

#include <cstdint>
#include <filesystem>
#include <optional>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace deckhort::platform {

struct FileState {
  std::int64_t size = 0;
  // Modification time in whole seconds since 1970-01-01 UTC, rounded down: file systems keep
  // times at different resolutions, and a copy keeps at least the second.
  std::int64_t modified_seconds = 0;
  // Permission bits (mode & 07777); on Windows 1 for the read-only attribute, else 0.
  std::uint32_t permissions = 0;
  bool regular = false;  // a regular file (after following a link)

  bool operator==(const FileState&) const = default;
};

// The state of the file a name leads to, a link followed. Empty when it cannot be read.
std::optional<FileState> read_file_state(const std::filesystem::path& path);

#ifndef _WIN32
// The state a stat call read.
FileState file_state_of(const struct stat& info);
#endif

}  // namespace deckhort::platform
