/*
 * Decides from a file's permission bits, or its read-only attribute on Windows, whether the user
 * has locked it against writing.
 */
#include "deckhort/platform/file_attributes.h"

#include <cerrno>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace deckhort::platform {

namespace fs = std::filesystem;

#ifndef _WIN32

bool user_may_write(const fs::path& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) return true;  // nothing there to protect
  if ((info.st_mode & S_IWUSR) == 0) return false;
  // Root skips the access check, and an access failure other than EACCES, such as a read-only file
  // system, still counts as writable.
  return ::geteuid() == 0 || ::access(file.c_str(), W_OK) == 0 || errno != EACCES;
}

#else  // _WIN32

bool user_may_write(const fs::path& file) {
  const DWORD attributes = GetFileAttributesW(file.c_str());
  return attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY) == 0;
}

#endif

}  // namespace deckhort::platform
