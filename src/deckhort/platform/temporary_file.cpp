#include "deckhort/platform/temporary_file.h"

#include <cerrno>
#include <cstdio>
#include <random>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "deckhort/platform/error_codes.h"
#include "deckhort/platform/exclusive_rename.h"

namespace deckhort::platform {

namespace fs = std::filesystem;

namespace {

// Names taken by others this often in a row mean the folder is being filled on purpose.
constexpr int CREATE_ATTEMPTS = 100;

fs::path folder_or_current(const fs::path& folder) { return folder.empty() ? fs::path(".") : folder; }

std::error_code file_exists() { return std::make_error_code(std::errc::file_exists); }

}  // namespace

fs::path::string_type random_temporary_file_name() {
  // Seeded once per thread from the system's randomness: a backup names tens of thousands of
  // temporary files, and asking the system for each would cost more than some of their copies.
  thread_local std::mt19937_64 generator([] {
    std::random_device device;
    std::seed_seq seed{device(), device(), device(), device()};
    return std::mt19937_64(seed);
  }());
  char digits[17];
  std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(generator()));
  return fs::path(std::string(".deckhort-") + digits + ".tmp").native();
}

#ifndef _WIN32

TemporaryFile::TemporaryFile(const fs::path& folder, std::error_code& error) : file_(-1) {
  error = file_exists();
  for (int attempt = 0; attempt < CREATE_ATTEMPTS && error == std::errc::file_exists; ++attempt) {
    path_ = folder_or_current(folder) / random_temporary_file_name();
    file_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
    error = file_ >= 0 ? std::error_code() : last_system_error();
  }
  open_ = !error;
  if (error) path_.clear();
}

std::error_code TemporaryFile::take_attributes_of(const fs::path& original) {
  struct stat info {};
  if (::stat(original.c_str(), &info) != 0) return last_system_error();
  // The owner first: a change of owner may clear the set-id bits, which the mode then restores.
  if (::fchown(file_, info.st_uid, info.st_gid) != 0) {
    if (errno != EPERM) return last_system_error();
    // Not root: the group alone may still be one of the user's own.
    if (::fchown(file_, static_cast<uid_t>(-1), info.st_gid) != 0 && errno != EPERM) return last_system_error();
  }
  // File systems without permission bits (FAT and the like) refuse: there is nothing to keep.
  if (::fchmod(file_, info.st_mode & 07777) != 0 && errno != EPERM && errno != EOPNOTSUPP) return last_system_error();
  return {};
}

std::error_code TemporaryFile::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(file_, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return last_system_error();
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

std::error_code TemporaryFile::finish() {
  if (const std::error_code error = flush_open_file(file_)) return error;
  open_ = false;
  // A network file system may report a failed write only here.
  if (::close(file_) != 0) return last_system_error();
  return {};
}

void TemporaryFile::close() {
  if (open_) ::close(file_);
  open_ = false;
}

#else  // _WIN32

TemporaryFile::TemporaryFile(const fs::path& folder, std::error_code& error) : file_(INVALID_HANDLE_VALUE) {
  error = file_exists();
  for (int attempt = 0; attempt < CREATE_ATTEMPTS && error == std::errc::file_exists; ++attempt) {
    path_ = folder_or_current(folder) / random_temporary_file_name();
    // Without delete sharing nobody can rename or replace the file while it is open.
    file_ =
        CreateFileW(path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file_ != INVALID_HANDLE_VALUE) {
      error.clear();
    } else {
      const DWORD code = GetLastError();
      error = code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS
                  ? file_exists()
                  : std::error_code(static_cast<int>(code), std::system_category());
    }
  }
  open_ = !error;
  if (error) path_.clear();
}

std::error_code TemporaryFile::take_attributes_of(const fs::path& original) {
  // Read-only is not among them: a read-only file is never replaced.
  constexpr DWORD KEPT = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
  const DWORD attributes = GetFileAttributesW(original.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return last_system_error();
  // By name: the open handle shares no deletion, so the name still means this file.
  if ((attributes & KEPT) != 0 && !SetFileAttributesW(path_.c_str(), attributes & KEPT)) return last_system_error();
  return {};
}

std::error_code TemporaryFile::write(std::string_view bytes) {
  constexpr std::size_t CHUNK = std::size_t{1} << 30;
  while (!bytes.empty()) {
    const auto size = static_cast<DWORD>(bytes.size() < CHUNK ? bytes.size() : CHUNK);
    DWORD written = 0;
    if (!WriteFile(file_, bytes.data(), size, &written, nullptr)) return last_system_error();
    if (written == 0) return std::make_error_code(std::errc::io_error);
    bytes.remove_prefix(written);
  }
  return {};
}

std::error_code TemporaryFile::finish() {
  if (const std::error_code error = flush_open_file(file_)) return error;
  open_ = false;
  if (!CloseHandle(file_)) return last_system_error();
  return {};
}

void TemporaryFile::close() {
  if (open_) CloseHandle(file_);
  open_ = false;
}

#endif

TemporaryFile::~TemporaryFile() {
  close();
  if (!renamed_ && !path_.empty()) {
    std::error_code ignored;
    fs::remove(path_, ignored);
  }
}

std::error_code TemporaryFile::replace(const fs::path& target) {
  close();
  const std::error_code error = rename_durably(path_, target);
  renamed_ = !error;
  return error;
}

std::error_code TemporaryFile::take_free_name(const fs::path& target) {
  close();
  const std::error_code error = rename_without_replacing(path_, target);
  if (error) return error;
  renamed_ = true;
  return flush_folder(folder_or_current(target.parent_path()));
}

}  // namespace deckhort::platform
