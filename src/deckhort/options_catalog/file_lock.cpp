#include "deckhort/options_catalog/file_lock.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <system_error>

#ifdef _WIN32
#ifndef NOMINMAX  // the C++ runtime of MinGW defines it already
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#include "deckhort/base/error.h"
#include "deckhort/base/text.h"
#include "deckhort/platform/paths.h"

namespace deckhort::catalog_internal {

namespace fs = std::filesystem;

namespace {

// One mutex per catalog path for the life of the process; the paths are few.
std::shared_ptr<std::mutex> _mutex_for(const fs::path& catalog_path) {
  static std::mutex registry_guard;
  static std::map<std::string, std::shared_ptr<std::mutex>> registry;
  std::error_code ec;
  fs::path normal = fs::weakly_canonical(fs::absolute(catalog_path, ec), ec);
  if (ec) normal = catalog_path.lexically_normal();
  const std::lock_guard guard(registry_guard);
  auto& slot = registry[path_text(normal)];
  if (!slot) slot = std::make_shared<std::mutex>();
  return slot;
}

}  // namespace

fs::path CatalogWriteLock::lock_file_for(const fs::path& catalog_path) {
  fs::path lock = catalog_path;
  lock += ".lock";
  return lock;
}

CatalogWriteLock::CatalogWriteLock(const fs::path& catalog_path)
    : path_mutex_(_mutex_for(catalog_path)), in_process_(*path_mutex_) {
  const fs::path folder = catalog_path.parent_path();
  if (!folder.empty()) {
    if (const std::error_code error = create_folders(folder)) throw Error(folder_not_made_message(folder, error));
  }
  const fs::path lock_path = lock_file_for(catalog_path);
#ifdef _WIN32
  HANDLE handle = CreateFileW(lock_path.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    throw Error(path_text(lock_path) + ": " + std::system_category().message(static_cast<int>(GetLastError())));
  }
  OVERLAPPED overlapped{};
  if (!LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &overlapped)) {
    const auto code = static_cast<int>(GetLastError());
    CloseHandle(handle);
    throw Error(path_text(lock_path) + ": " + std::system_category().message(code));
  }
  handle_ = handle;
#else
  const int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) throw Error(path_text(lock_path) + ": " + std::strerror(errno));
  int rc = 0;
  do {
    rc = ::flock(fd, LOCK_EX);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    const std::string reason = std::strerror(errno);
    ::close(fd);
    throw Error(path_text(lock_path) + ": " + reason);
  }
  fd_ = fd;
#endif
}

CatalogWriteLock::~CatalogWriteLock() {
#ifdef _WIN32
  OVERLAPPED overlapped{};
  UnlockFileEx(static_cast<HANDLE>(handle_), 0, MAXDWORD, MAXDWORD, &overlapped);
  CloseHandle(static_cast<HANDLE>(handle_));
#else
  ::flock(fd_, LOCK_UN);
  ::close(fd_);
#endif
}

}  // namespace deckhort::catalog_internal
