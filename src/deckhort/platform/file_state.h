#pragma once

// What a linked backup compares to decide that a file is unchanged since the previous backup,
// read with one system call per file (two for a symbolic link).

#include <cstdint>
#include <filesystem>
#include <optional>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace deckhort::platform {

struct FileState {
  std::int64_t size = 0;
  // Modification time: whole seconds since 1970-01-01 UTC, rounded down, and the part below
  // the second in nanoseconds (0 to 999,999,999), as precise as the file system keeps it
  // (nanoseconds on Linux and macOS, 100 ns on NTFS, none on FAT or some network shares).
  std::int64_t modified_seconds = 0;
  std::int32_t modified_nanoseconds = 0;
  // Permission bits (mode & 07777); on Windows 1 for the read-only attribute, else 0. Sixteen
  // bits keep a state at 24 bytes: a listing holds one per file.
  std::uint16_t permissions = 0;
  bool regular = false;  // a regular file (after following a link)
  // The name itself is a symbolic link (on Windows any reparse point); the fields above then
  // describe what it leads to.
  bool link = false;

  bool operator==(const FileState&) const = default;
};

// The state of the file a name leads to, a link followed (and marked as one). Empty when it
// cannot be read.
std::optional<FileState> read_file_state(const std::filesystem::path& path);

#ifndef _WIN32
// The state a stat call read; `link` says whether the name was a link that call followed.
FileState file_state_of(const struct stat& info, bool link = false);
#endif

}  // namespace deckhort::platform
