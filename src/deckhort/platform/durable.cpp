#include "deckhort/platform/durable.h"

#include <cerrno>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include "deckhort/platform/error_codes.h"
#include "deckhort/platform/owned_handle.h"

namespace deckhort::platform {

namespace fs = std::filesystem;

#ifndef _WIN32

namespace {

fs::path folder_of(const fs::path& file) {
  const fs::path parent = file.parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

}  // namespace

std::error_code flush_open_file(NativeFile file) {
#ifdef __APPLE__
  // Plain fsync hands the data to the drive, which may keep them in its cache.
  if (::fcntl(file, F_FULLFSYNC) == 0) return {};
#endif
  while (::fsync(file) != 0) {
    if (errno != EINTR) return last_system_error();
  }
  return {};
}

std::error_code flush_file(const fs::path& file) {
  const Descriptor descriptor(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (descriptor.get() < 0) return last_system_error();
  return flush_open_file(descriptor.get());
}

std::error_code flush_folder(const fs::path& folder) {
  const Descriptor descriptor(::open(folder.c_str(), O_RDONLY | O_CLOEXEC | O_DIRECTORY));
  if (descriptor.get() < 0) return last_system_error();
  const std::error_code error = flush_open_file(descriptor.get());
  // Some file systems (network and FUSE ones among them) have nothing to flush for a folder.
  if (error == std::errc::invalid_argument || error == std::errc::not_supported ||
      error == std::errc::operation_not_supported) {
    return {};
  }
  return error;
}

std::error_code flush_file_system(const fs::path& inside) {
#ifdef __linux__
  const Descriptor descriptor(::open(inside.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (descriptor.get() < 0) return last_system_error();
  if (::syncfs(descriptor.get()) != 0) {
    if (errno == ENOSYS) return std::make_error_code(std::errc::function_not_supported);
    return last_system_error();
  }
  return {};
#else
  (void)inside;
  return std::make_error_code(std::errc::function_not_supported);
#endif
}

bool can_flush_file_system() {
#ifdef __linux__
  return true;
#else
  return false;
#endif
}

std::error_code rename_durably(const fs::path& temporary, const fs::path& target) {
  if (::rename(temporary.c_str(), target.c_str()) != 0) return last_system_error();
  return flush_folder(folder_of(target));
}

#else  // _WIN32

std::error_code flush_open_file(NativeFile file) {
  if (!FlushFileBuffers(static_cast<HANDLE>(file))) return last_system_error();
  return {};
}

std::error_code flush_file(const fs::path& file) {
  const Handle handle(CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (handle.get() == INVALID_HANDLE_VALUE) return last_system_error();
  return flush_open_file(handle.get());
}

std::error_code flush_folder(const fs::path& folder) {
  (void)folder;
  return {};
}

std::error_code flush_file_system(const fs::path& inside) {
  (void)inside;
  return std::make_error_code(std::errc::function_not_supported);
}

bool can_flush_file_system() { return false; }

// A reader that opened the target without delete sharing (the window listing backups, a virus
// scanner, Explorer's preview) makes the rename over it fail for as long as it holds the file:
// such a brief hold is waited out for about a second; a program that keeps the file open (as
// VirtualDJ does with settings.xml) still fails the replace.
std::error_code rename_durably(const fs::path& temporary, const fs::path& target) {
  constexpr int ATTEMPTS = 20;
  constexpr DWORD PAUSE_MS = 50;
  for (int attempt = 1;; ++attempt) {
    if (MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return {};
    const std::error_code error = last_system_error();
    const bool held = error.value() == ERROR_ACCESS_DENIED || error.value() == ERROR_SHARING_VIOLATION;
    if (!held || attempt == ATTEMPTS) return error;
    Sleep(PAUSE_MS);
  }
}

#endif

}  // namespace deckhort::platform
