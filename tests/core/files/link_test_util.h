#pragma once

// Helpers for the tests of linked backups, verification and pruning: file times to the
// nanosecond, and backup folders with a record.

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#endif

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "deckhort/backups/backup_metadata.h"

namespace deckhort::test {

#ifndef _WIN32

inline void set_modified(const std::filesystem::path& file, std::int64_t seconds, long nanoseconds = 0) {
  const timespec times[2] = {{static_cast<time_t>(seconds), nanoseconds}, {static_cast<time_t>(seconds), nanoseconds}};
  if (::utimensat(AT_FDCWD, file.c_str(), times, 0) != 0) throw std::runtime_error("utimensat failed");
}

inline void set_permission_bits(const std::filesystem::path& file, unsigned mode) {
  if (::chmod(file.c_str(), static_cast<mode_t>(mode)) != 0) throw std::runtime_error("chmod failed");
}

#else  // _WIN32

// Windows keeps times in steps of 100 nanoseconds since 1601.
inline void set_modified(const std::filesystem::path& file, std::int64_t seconds, long nanoseconds = 0) {
  const auto ticks = static_cast<std::uint64_t>((seconds + 11644473600LL) * 10000000LL + nanoseconds / 100);
  FILETIME time{static_cast<DWORD>(ticks & 0xFFFFFFFFU), static_cast<DWORD>(ticks >> 32)};
  const HANDLE handle = CreateFileW(file.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) throw std::runtime_error("CreateFileW failed");
  const bool set = SetFileTime(handle, nullptr, &time, &time) != 0;
  CloseHandle(handle);
  if (!set) throw std::runtime_error("SetFileTime failed");
}

// Windows has no permission bits: a file without the owner's write bit gets the read-only
// attribute, the rest is lost.
inline void set_permission_bits(const std::filesystem::path& file, unsigned mode) {
  const DWORD attributes = (mode & 0200U) != 0 ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
  if (!SetFileAttributesW(file.c_str(), attributes)) throw std::runtime_error("SetFileAttributesW failed");
}

#endif

// A `{name}` backup folder below `root` with a `VirtualDJ` folder and a record naming `source`
// (on `device`; without one as older versions wrote it), started now.
inline std::filesystem::path make_backup_folder(const std::filesystem::path& root, const std::string& name,
                                                const std::string& source, bool complete = true,
                                                const std::string& device = {}) {
  const std::filesystem::path folder = root / name;
  std::filesystem::create_directories(folder / "VirtualDJ");
  BackupMetadata record;
  record.source = source;
  record.source_device = device;
  record.host = "studio";
  record.started = metadata_timestamp(std::chrono::system_clock::now());
  record.complete = complete;
  write_backup_metadata(folder, record);
  return folder;
}

}  // namespace deckhort::test
