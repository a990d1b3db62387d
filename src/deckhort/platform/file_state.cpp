#include "deckhort/platform/file_state.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace deckhort::platform {

namespace fs = std::filesystem;

#ifndef _WIN32

FileState file_state_of(const struct stat& info) {
  FileState state;
  state.size = static_cast<std::int64_t>(info.st_size);
  state.modified_seconds = static_cast<std::int64_t>(info.st_mtime);
  state.permissions = static_cast<std::uint32_t>(info.st_mode & 07777);
  state.regular = S_ISREG(info.st_mode);
  return state;
}

std::optional<FileState> read_file_state(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return file_state_of(info);
}

#else  // _WIN32

namespace {

// 100-nanosecond steps since 1601-01-01 to whole seconds since 1970-01-01, rounded down.
std::int64_t unix_seconds(FILETIME time) {
  const auto ticks = static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) |
                                               time.dwLowDateTime);
  const std::int64_t since_1970 = ticks - 116444736000000000LL;
  const std::int64_t seconds = since_1970 / 10000000;
  return since_1970 % 10000000 < 0 ? seconds - 1 : seconds;
}

FileState state_of(DWORD attributes, DWORD size_high, DWORD size_low, FILETIME modified) {
  FileState state;
  state.size = static_cast<std::int64_t>((static_cast<std::uint64_t>(size_high) << 32) | size_low);
  state.modified_seconds = unix_seconds(modified);
  state.permissions = (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? 1U : 0U;
  state.regular = (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
  return state;
}

}  // namespace

std::optional<FileState> read_file_state(const fs::path& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    return state_of(data.dwFileAttributes, data.nFileSizeHigh, data.nFileSizeLow, data.ftLastWriteTime);
  }
  // A link: the file it leads to decides.
  const HANDLE handle = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool read = GetFileInformationByHandle(handle, &info) != 0;
  CloseHandle(handle);
  if (!read) return std::nullopt;
  return state_of(info.dwFileAttributes, info.nFileSizeHigh, info.nFileSizeLow, info.ftLastWriteTime);
}

#endif

}  // namespace deckhort::platform
