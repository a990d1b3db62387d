#include "deckhort/platform/exclusive_rename.h"

#include <cerrno>
#include <cstdio>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#endif

#include "deckhort/platform/error_codes.h"

namespace deckhort::platform {

namespace fs = std::filesystem;

#ifndef _WIN32

namespace {

std::error_code exists_error() { return std::make_error_code(std::errc::file_exists); }

bool cannot_rename_exclusively(int error) { return error == EINVAL || error == ENOSYS || error == ENOTSUP; }

// Renames exclusively where the system can: 0, or -1 with errno set.
int rename_exclusively(const fs::path& from, const fs::path& to) {
#if defined(__linux__)
  return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
#elif defined(__APPLE__)
  return ::renamex_np(from.c_str(), to.c_str(), RENAME_EXCL);
#else
  errno = ENOSYS;
  return -1;
#endif
}

}  // namespace

std::error_code rename_without_replacing(const fs::path& from, const fs::path& to) {
  if (rename_exclusively(from, to) == 0) return {};
  if (errno == EEXIST || errno == ENOTEMPTY) return exists_error();
  if (!cannot_rename_exclusively(errno)) return last_system_error();
  struct stat existing {};
  if (::lstat(to.c_str(), &existing) == 0) return exists_error();
  if (errno != ENOENT) return last_system_error();
  if (::rename(from.c_str(), to.c_str()) == 0) return {};
  return errno == EEXIST || errno == ENOTEMPTY ? exists_error() : last_system_error();
}

#else  // _WIN32

// A folder holding a file that another program has open (a virus scanner looking at a new file)
// cannot be renamed: such a brief hold is waited out for about a second.
std::error_code rename_without_replacing(const fs::path& from, const fs::path& to) {
  constexpr int ATTEMPTS = 20;
  constexpr DWORD PAUSE_MS = 50;
  for (int attempt = 1;; ++attempt) {
    // Without MOVEFILE_REPLACE_EXISTING an existing name is never replaced.
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) return {};
    const DWORD code = GetLastError();
    if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) return std::make_error_code(std::errc::file_exists);
    const bool held = code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION;
    if (!held || attempt == ATTEMPTS) return std::error_code(static_cast<int>(code), std::system_category());
    Sleep(PAUSE_MS);
  }
}

#endif

}  // namespace deckhort::platform
