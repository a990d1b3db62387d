#include "deckhort/platform/run_lock.h"

#include <cerrno>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#include "deckhort/platform/error_codes.h"
#include "deckhort/platform/owned_handle.h"

namespace deckhort::platform {

namespace fs = std::filesystem;

RunLock::~RunLock() { release(); }

RunLock::RunLock(RunLock&& other) noexcept { *this = std::move(other); }

#ifndef _WIN32

namespace {

// flock waits through signals only when asked again.
int lock_retrying(int fd, int operation) {
  int result = 0;
  do {
    result = ::flock(fd, operation);
  } while (result != 0 && errno == EINTR);
  return result;
}

}  // namespace

RunLock& RunLock::operator=(RunLock&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

std::error_code RunLock::acquire(const fs::path& file) {
  release();
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0644);
  if (fd < 0) return last_system_error();
  // Testers take a shared lock, so only the holder's exclusive one keeps them out.
  if (lock_retrying(fd, LOCK_EX) != 0) {
    const std::error_code error = last_system_error();
    ::close(fd);
    return error;
  }
  fd_ = fd;  // the lock lives as long as this descriptor
  return {};
}

bool RunLock::held() const { return fd_ >= 0; }

void RunLock::release() {
  if (fd_ < 0) return;
  ::close(fd_);  // closing the last descriptor releases the lock
  fd_ = -1;
}

bool is_run_locked(const fs::path& file) {
  const Descriptor descriptor(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK));
  if (descriptor.get() < 0) return false;
  if (lock_retrying(descriptor.get(), LOCK_SH | LOCK_NB) == 0) return false;  // released with the descriptor
  return errno == EWOULDBLOCK;
}

#else  // _WIN32

namespace {

constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The name itself is opened, so a link in the lock file's place is seen and refused.
HANDLE open_lock_file(const fs::path& file, DWORD access, DWORD disposition) {
  const HANDLE handle = CreateFileW(file.c_str(), access, SHARE_ALL, nullptr, disposition,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return handle;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    CloseHandle(handle);
    SetLastError(ERROR_CANT_ACCESS_FILE);
    return INVALID_HANDLE_VALUE;
  }
  return handle;
}

}  // namespace

RunLock& RunLock::operator=(RunLock&& other) noexcept {
  if (this != &other) {
    release();
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

std::error_code RunLock::acquire(const fs::path& file) {
  release();
  const HANDLE handle = open_lock_file(file, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS);
  if (handle == INVALID_HANDLE_VALUE) return last_system_error();
  // The whole range, also beyond the end of the (empty) file; testers lock it shared.
  OVERLAPPED overlapped{};
  if (!LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &overlapped)) {
    const std::error_code error = last_system_error();
    CloseHandle(handle);
    return error;
  }
  handle_ = handle;
  return {};
}

bool RunLock::held() const { return handle_ != nullptr; }

void RunLock::release() {
  if (handle_ == nullptr) return;
  CloseHandle(static_cast<HANDLE>(handle_));  // closing the handle releases its locks
  handle_ = nullptr;
}

bool is_run_locked(const fs::path& file) {
  const Handle handle(open_lock_file(file, GENERIC_READ, OPEN_EXISTING));
  if (handle.get() == INVALID_HANDLE_VALUE) return false;
  OVERLAPPED overlapped{};
  if (LockFileEx(handle.get(), LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &overlapped)) {
    UnlockFileEx(handle.get(), 0, MAXDWORD, MAXDWORD, &overlapped);
    return false;
  }
  return GetLastError() == ERROR_LOCK_VIOLATION;
}

#endif

}  // namespace deckhort::platform
