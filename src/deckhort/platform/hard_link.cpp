/*
 * Makes hard links, classifies why one failed, reads the device and index identity of a name or of
 * its target, and removes single names. active_link_failure holds a stack of ScopedLinkFailure
 * objects: each constructor pushes itself, each destructor restores the one before, and
 * create_hard_link consults only the innermost before touching the disk. On Windows remove_name
 * first tries a POSIX-style delete that ignores the read-only attribute, and otherwise clears that
 * attribute, marks the file for deletion and restores the attribute before its handle closes.
 */
#include "deckhort/platform/hard_link.h"

#include <cerrno>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "deckhort/platform/error_codes.h"
#include "deckhort/platform/owned_handle.h"

namespace deckhort::platform {

namespace fs = std::filesystem;

namespace {

// The innermost live ScopedLinkFailure, or null when none is live.
const ScopedLinkFailure* active_link_failure = nullptr;

}  // namespace

// Keeping previous_ lets the destructor restore the outer instance, so nested instances must be
// destroyed in reverse order of creation, as scoped locals are.
ScopedLinkFailure::ScopedLinkFailure(std::error_code error, std::function<bool(const fs::path&)> applies)
    : error_(error), applies_(std::move(applies)), previous_(active_link_failure) {
  active_link_failure = this;
}

ScopedLinkFailure::~ScopedLinkFailure() { active_link_failure = previous_; }

std::string link_failure_text(LinkFailureReason reason) {
  switch (reason) {
    case LinkFailureReason::other_file_system:
      return "anderes Laufwerk oder Dateisystem";
    case LinkFailureReason::not_supported:
      return "das Laufwerk kennt keine harten Verknüpfungen (z. B. FAT oder exFAT)";
    case LinkFailureReason::too_many_links:
      return "die Datei hat schon so viele Verknüpfungen, wie das Dateisystem erlaubt";
    case LinkFailureReason::access_denied:
      return "keine Berechtigung";
    case LinkFailureReason::name_taken:
      return "der Name ist schon vergeben";
    case LinkFailureReason::source_missing:
      return "die Datei im letzten Backup fehlt";
    case LinkFailureReason::other:
      break;
  }
  // Reached for `other` and for any value outside the listed ones.
  return "Verknüpfung nicht möglich";
}

bool link_failure_is_permanent(LinkFailureReason reason) {
  // Only these two hold for every file of a folder pair; too_many_links or name_taken concern one
  // file, and the next link may still succeed.
  return reason == LinkFailureReason::other_file_system || reason == LinkFailureReason::not_supported;
}

namespace {

// A POSIX error number, as std::filesystem and the C runtime report it on every system.
LinkFailureReason classify_errno(int error) {
  switch (error) {
    case EXDEV:
      return LinkFailureReason::other_file_system;
    // Linux answers EPERM on file systems without hard links (vfat, exfat); a protected_hardlinks
    // refusal gives the same code, and a copy is the right answer to both.
    case EPERM:
    case EOPNOTSUPP:
#if defined(ENOTSUP) && ENOTSUP != EOPNOTSUPP
    case ENOTSUP:
#endif
    case ENOSYS:
      return LinkFailureReason::not_supported;
    case EMLINK:
      return LinkFailureReason::too_many_links;
    case EACCES:
    // A read-only file system counts as a refusal, like a missing permission.
    case EROFS:
      return LinkFailureReason::access_denied;
    case EEXIST:
      return LinkFailureReason::name_taken;
    case ENOENT:
      return LinkFailureReason::source_missing;
    default:
      return LinkFailureReason::other;
  }
}

}  // namespace

#ifndef _WIN32

LinkFailureReason classify_link_error(const std::error_code& error) {
  // Codes of other categories carry values that are not errno numbers, so classify_errno could
  // misread them.
  if (error.category() != std::generic_category() && error.category() != std::system_category()) {
    return LinkFailureReason::other;
  }
  return classify_errno(error.value());
}

std::error_code create_hard_link(const fs::path& existing, const fs::path& new_link) {
  // The hook is checked before any system call; an empty `applies` matches every new name.
  if (const ScopedLinkFailure* failure = active_link_failure;
      failure != nullptr && (!failure->applies_ || failure->applies_(new_link))) {
    return failure->error_;
  }
  // link() never replaces an existing new_link; it fails with EEXIST, which classifies as
  // name_taken.
  if (::link(existing.c_str(), new_link.c_str()) != 0) return last_system_error();
  return {};
}

namespace {

FileIdentity identity_of(const struct stat& info) {
  FileIdentity identity;
  identity.device = static_cast<std::uint64_t>(info.st_dev);
  identity.index = static_cast<std::uint64_t>(info.st_ino);
  identity.link_count = static_cast<std::uint64_t>(info.st_nlink);
  identity.size = static_cast<std::int64_t>(info.st_size);
  identity.is_folder = S_ISDIR(info.st_mode);
  // S_ISLNK can only be true when the stat came from lstat.
  identity.is_link = S_ISLNK(info.st_mode);
  return identity;
}

}  // namespace

namespace {

std::optional<FileIdentity> identity_at(const fs::path& path, bool follow_link, std::error_code& error) {
  struct stat info {};
  if ((follow_link ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info)) != 0) {
    error = last_system_error();
    return std::nullopt;
  }
  // Cleared on success so an earlier error in the caller's variable does not linger.
  error.clear();
  return identity_of(info);
}

}  // namespace

std::optional<FileIdentity> read_file_identity(const fs::path& path, std::error_code& error) {
  return identity_at(path, false, error);
}

std::optional<FileIdentity> read_target_identity(const fs::path& path, std::error_code& error) {
  return identity_at(path, true, error);
}

std::error_code remove_name(const fs::path& path) {
  // unlink removes only this name; the data stay while other names exist, and a link's target is
  // untouched.
  if (::unlink(path.c_str()) != 0) return last_system_error();
  return {};
}

#else  // _WIN32

namespace {

// Sharing every mode lets the open succeed while other programs hold the file, and allows the
// delete.
constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// FileDispositionInfoEx (Windows 10 1809 and later), spelled out so the build does not depend
// on the headers' target version.
constexpr auto DISPOSITION_INFO_EX = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
constexpr DWORD DISPOSITION_DELETE = 0x1;
constexpr DWORD DISPOSITION_POSIX_SEMANTICS = 0x2;
constexpr DWORD DISPOSITION_IGNORE_READONLY = 0x10;
struct DispositionInfoEx {
  DWORD flags;
};

// Opens the name itself, a link or junction included, and folders too.
HANDLE open_name(const fs::path& path, DWORD access) {
  // FILE_FLAG_OPEN_REPARSE_POINT opens the link itself instead of its target;
  // FILE_FLAG_BACKUP_SEMANTICS is required to open a folder at all.
  return CreateFileW(path.c_str(), access, SHARE_ALL, nullptr, OPEN_EXISTING,
                     FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

bool set_attributes(HANDLE handle, const FILE_BASIC_INFO& basic) {
  // SetFileInformationByHandle takes a non-const pointer, hence the local copy.
  FILE_BASIC_INFO copy = basic;
  return SetFileInformationByHandle(handle, FileBasicInfo, &copy, sizeof(copy)) != 0;
}

bool mark_for_deletion(HANDLE handle) {
  FILE_DISPOSITION_INFO disposition{};
  // With this disposition the name goes only when the last handle to it closes.
  disposition.DeleteFile = TRUE;
  return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof(disposition)) != 0;
}

}  // namespace

LinkFailureReason classify_link_error(const std::error_code& error) {
  // std::filesystem reports generic-category codes, which are errno values on Windows too.
  if (error.category() == std::generic_category()) return classify_errno(error.value());
  if (error.category() != std::system_category()) return LinkFailureReason::other;
  switch (error.value()) {
    case ERROR_NOT_SAME_DEVICE:
      return LinkFailureReason::other_file_system;
    case ERROR_INVALID_FUNCTION:  // FAT and exFAT answer with this
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_PARAMETER:
      return LinkFailureReason::not_supported;
    case ERROR_TOO_MANY_LINKS:
      return LinkFailureReason::too_many_links;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    // A file held open without delete sharing is treated like a refusal.
    case ERROR_SHARING_VIOLATION:
      return LinkFailureReason::access_denied;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
      return LinkFailureReason::name_taken;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return LinkFailureReason::source_missing;
    default:
      return LinkFailureReason::other;
  }
}

std::error_code create_hard_link(const fs::path& existing, const fs::path& new_link) {
  if (const ScopedLinkFailure* failure = active_link_failure;
      failure != nullptr && (!failure->applies_ || failure->applies_(new_link))) {
    return failure->error_;
  }
  // CreateHardLinkW takes the new name first and the existing file second.
  if (!CreateHardLinkW(new_link.c_str(), existing.c_str(), nullptr)) return last_system_error();
  return {};
}

namespace {

std::optional<FileIdentity> identity_by_handle(const Handle& handle, std::error_code& error) {
  BY_HANDLE_FILE_INFORMATION info{};
  // After a failed open nothing runs between CreateFileW and here, so last_system_error still
  // reports that open's failure.
  if (handle.get() == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(handle.get(), &info)) {
    error = last_system_error();
    return std::nullopt;
  }
  error.clear();
  FileIdentity identity;
  identity.device = info.dwVolumeSerialNumber;
  // High 1 and low 2 give index 0x100000002.
  identity.index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  identity.link_count = info.nNumberOfLinks;
  identity.size = static_cast<std::int64_t>((static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
  identity.is_folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  identity.is_link = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  return identity;
}

}  // namespace

std::optional<FileIdentity> read_file_identity(const fs::path& path, std::error_code& error) {
  return identity_by_handle(Handle(open_name(path, FILE_READ_ATTRIBUTES)), error);
}

std::optional<FileIdentity> read_target_identity(const fs::path& path, std::error_code& error) {
  // Without FILE_FLAG_OPEN_REPARSE_POINT the open follows links and junctions to their target.
  return identity_by_handle(Handle(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, SHARE_ALL, nullptr, OPEN_EXISTING,
                                               FILE_FLAG_BACKUP_SEMANTICS, nullptr)),
                            error);
}

std::error_code remove_name(const fs::path& path) {
  // DELETE is needed for either disposition, and FILE_WRITE_ATTRIBUTES for clearing the read-only
  // attribute in the fallback.
  const Handle handle(open_name(path, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES));
  if (handle.get() == INVALID_HANDLE_VALUE) return last_system_error();
  // Windows 10 and later delete a read-only name without touching the attribute.
  DispositionInfoEx disposition{DISPOSITION_DELETE | DISPOSITION_POSIX_SEMANTICS | DISPOSITION_IGNORE_READONLY};
  if (SetFileInformationByHandle(handle.get(), DISPOSITION_INFO_EX, &disposition, sizeof(disposition))) return {};
  // Older systems: the attribute belongs to the file, not the name, so it is cleared for the
  // deletion and put back for the file's other names before the handle closes.
  FILE_BASIC_INFO basic{};
  // Any failure of the extended disposition leads here, not only its absence on older systems.
  if (!GetFileInformationByHandleEx(handle.get(), FileBasicInfo, &basic, sizeof(basic))) return last_system_error();
  const bool read_only = (basic.FileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  if (read_only) {
    FILE_BASIC_INFO writable = basic;
    writable.FileAttributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
    // In FILE_BASIC_INFO an attribute value of 0 means leave unchanged, so FILE_ATTRIBUTE_NORMAL
    // is needed to actually clear read-only.
    if (writable.FileAttributes == 0) writable.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    if (!set_attributes(handle.get(), writable)) return last_system_error();
  }
  const bool marked = mark_for_deletion(handle.get());
  const std::error_code error = marked ? std::error_code() : last_system_error();
  // The restore's own result is ignored; the returned code reports the deletion only.
  if (read_only) set_attributes(handle.get(), basic);
  return error;
}

#endif

}  // namespace deckhort::platform
