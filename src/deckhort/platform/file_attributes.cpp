#include "deckhort/platform/file_attributes.h"

#include <cerrno>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "deckhort/base/error.h"
#include "deckhort/platform/error_codes.h"
#include "deckhort/base/text.h"

namespace deckhort::platform {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const fs::path& file) { throw Error(path_text(file) + ": " + last_system_error().message()); }

}  // namespace

#ifndef _WIN32

void give_attributes_of(const fs::path& original, const fs::path& copy) {
  struct stat info {};
  if (::stat(original.c_str(), &info) != 0) fail(original);
  // The owner first: a change of owner may clear the set-id bits, which the mode then restores.
  if (::chown(copy.c_str(), info.st_uid, info.st_gid) != 0) {
    if (errno != EPERM) fail(copy);
    // Not root: the group alone may still be one of the user's own.
    if (::chown(copy.c_str(), static_cast<uid_t>(-1), info.st_gid) != 0 && errno != EPERM) fail(copy);
  }
  // File systems without permission bits (FAT and the like) refuse: there is nothing to keep.
  if (::chmod(copy.c_str(), info.st_mode & 07777) != 0 && errno != EPERM && errno != EOPNOTSUPP) fail(copy);
}

bool user_may_write(const fs::path& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) return true;  // nothing there to protect
  if ((info.st_mode & S_IWUSR) == 0) return false;
  return ::geteuid() == 0 || ::access(file.c_str(), W_OK) == 0 || errno != EACCES;
}

#else  // _WIN32

namespace {

// Kept on the new file; read-only is not among them, as a read-only file is never replaced.
constexpr DWORD KEPT_ATTRIBUTES = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

}  // namespace

void give_attributes_of(const fs::path& original, const fs::path& copy) {
  const DWORD attributes = GetFileAttributesW(original.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) fail(original);
  const DWORD kept = attributes & KEPT_ATTRIBUTES;
  if (kept != 0 && !SetFileAttributesW(copy.c_str(), kept)) fail(copy);
}

bool user_may_write(const fs::path& file) {
  const DWORD attributes = GetFileAttributesW(file.c_str());
  return attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY) == 0;
}

#endif

}  // namespace deckhort::platform
