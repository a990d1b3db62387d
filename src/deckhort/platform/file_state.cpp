/*
 * Reads a path's size, modification time, permission bits, whether it is a regular file and
 * whether the name is a link, so two readings can be compared with ==. On POSIX one lstat call
 * describes the name, and only a link costs a second stat call to describe its target. On Windows
 * the attribute data describe a name that is not a reparse point; for a reparse point a handle
 * opened through the link supplies the fields. Any failed system call yields an empty optional,
 * and no error code is kept.
 */
#include "deckhort/platform/file_state.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace deckhort::platform {

namespace fs = std::filesystem;

#ifndef _WIN32

// Masking st_mode with 07777 drops the file type bits, so 0100644 becomes 0644. `link` only
// records what the caller already knows.
FileState file_state_of(const struct stat& info, bool link) {
  FileState state;
  state.size = static_cast<std::int64_t>(info.st_size);
#ifdef __APPLE__
  // macOS names the timestamp st_mtimespec, other systems st_mtim; both are timespecs whose
  // tv_nsec lies in 0 to 999,999,999.
  state.modified_seconds = static_cast<std::int64_t>(info.st_mtimespec.tv_sec);
  state.modified_nanoseconds = static_cast<std::int32_t>(info.st_mtimespec.tv_nsec);
#else
  state.modified_seconds = static_cast<std::int64_t>(info.st_mtim.tv_sec);
  state.modified_nanoseconds = static_cast<std::int32_t>(info.st_mtim.tv_nsec);
#endif
  state.permissions = static_cast<std::uint16_t>(info.st_mode & 07777);
  state.regular = S_ISREG(info.st_mode);
  state.link = link;
  return state;
}

std::optional<FileState> read_file_state(const fs::path& path) {
  // The name first, so a link is known as one; only a link costs a second call.
  struct stat info {};
  // A missing name or a refused lstat both give the empty result.
  if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
  if (!S_ISLNK(info.st_mode)) return file_state_of(info);
  // A dangling link fails here, so it reads as unreadable, not as a link.
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return file_state_of(info, true);
}

#else  // _WIN32

namespace {

constexpr std::int64_t TICKS_PER_SECOND = 10000000;  // FILETIME counts steps of 100 ns

// 100-nanosecond steps since 1601-01-01 to whole seconds since 1970-01-01, rounded down, and
// the nanoseconds past that second.
void set_modified(FileState& state, FILETIME time) {
  const auto ticks =
      static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
  const std::int64_t since_1970 = ticks - 116444736000000000LL;
  std::int64_t seconds = since_1970 / TICKS_PER_SECOND;
  std::int64_t rest = since_1970 % TICKS_PER_SECOND;
  // C++ division truncates toward zero, so -5 ticks gives seconds 0 and rest -5; this step turns
  // that into seconds -1 and rest 9,999,995, which is 999,999,500 ns, and so keeps the rounding
  // down for times before 1970.
  if (rest < 0) {
    seconds -= 1;
    rest += TICKS_PER_SECOND;
  }
  state.modified_seconds = seconds;
  state.modified_nanoseconds = static_cast<std::int32_t>(rest * 100);
}

FileState state_of(DWORD attributes, DWORD size_high, DWORD size_low, FILETIME modified) {
  FileState state;
  state.size = static_cast<std::int64_t>((static_cast<std::uint64_t>(size_high) << 32) | size_low);
  set_modified(state, modified);
  state.permissions = (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? 1 : 0;
  // Hidden, archive and other attributes do not count; only folders and devices are not regular.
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
  const HANDLE handle =
      CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  // CreateFileW without FILE_FLAG_OPEN_REPARSE_POINT follows the link, so a dangling one fails
  // here.
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool read = GetFileInformationByHandle(handle, &info) != 0;
  // Closed before the result is checked, so neither path leaks the handle.
  CloseHandle(handle);
  if (!read) return std::nullopt;
  FileState state = state_of(info.dwFileAttributes, info.nFileSizeHigh, info.nFileSizeLow, info.ftLastWriteTime);
  state.link = true;
  return state;
}

#endif

}  // namespace deckhort::platform
