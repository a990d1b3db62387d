#pragma once

// Getting written data onto the disk, not only into the system's cache: a renamed temporary
// file can otherwise be empty or garbage after a power cut on file systems that do not write a
// file's data before its rename (NTFS among them).
//
// Each call returns an empty error code on success and the system's error otherwise; callers
// turn it into their own failure (a copy failure, a deckhort::Error).

#include <filesystem>
#include <system_error>

namespace deckhort::platform {

#ifdef _WIN32
using NativeFile = void*;  // a HANDLE opened with write access
#else
using NativeFile = int;  // a file descriptor
#endif

// Flushes an open file's data and size to the disk (fsync; F_FULLFSYNC on macOS, which
// plain fsync leaves in the drive's cache; FlushFileBuffers on Windows).
[[nodiscard]] std::error_code flush_open_file(NativeFile file);

// Opens the file and flushes it. On Windows this needs write access, so a file with the
// read-only attribute cannot be flushed by name: flush it while it is still open.
[[nodiscard]] std::error_code flush_file(const std::filesystem::path& file);

// Flushes a folder's entries (a rename, a new file) to the disk. File systems that cannot flush
// a folder count as done; on Windows it is a no-op (a rename with write-through covers it).
[[nodiscard]] std::error_code flush_folder(const std::filesystem::path& folder);

// Flushes everything written to the file system that holds `inside` (syncfs). Returns
// std::errc::function_not_supported where the system has no such call: the caller then
// flushes each file it wrote, and their folders.
[[nodiscard]] std::error_code flush_file_system(const std::filesystem::path& inside);

// True where flush_file_system can flush a whole file system at once. Where it cannot, a
// writer of many files flushes each while it still holds it open (see flush_file).
bool can_flush_file_system();

// Renames a complete (already flushed) temporary file over `target` in the same folder and
// makes the rename itself durable: rename and a flush of the folder; on Windows MoveFileExW
// with MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH, waiting about a second for a reader
// that holds the target without delete sharing. The temporary file is left in place when the
// rename fails.
[[nodiscard]] std::error_code rename_durably(const std::filesystem::path& temporary,
                                             const std::filesystem::path& target);

}  // namespace deckhort::platform
