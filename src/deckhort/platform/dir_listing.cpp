#include "deckhort/platform/dir_listing.h"

#include <cerrno>

#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <memory>
#endif

namespace deckhort::platform {

namespace fs = std::filesystem;

#ifndef _WIN32

namespace {

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

// Types an entry the directory listing left open (a link, or a file system without d_type).
FolderEntry classify(int folder_fd, const char* name, unsigned char type, bool want_sizes) {
  FolderEntry entry{name, EntryKind::file, -1, std::nullopt};
  struct stat info {};
  if (type == DT_DIR) {
    entry.kind = EntryKind::folder;
    return entry;
  }
  const auto sized = [&entry, &info] {
    entry.size = info.st_size;
    entry.state = file_state_of(info);
    return entry;
  };
  if (type == DT_REG) {
    if (want_sizes && ::fstatat(folder_fd, name, &info, AT_SYMLINK_NOFOLLOW) == 0) return sized();
    return entry;
  }
  if (type == DT_UNKNOWN) {
    if (::fstatat(folder_fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return entry;
    if (S_ISDIR(info.st_mode)) {
      entry.kind = EntryKind::folder;
      return entry;
    }
    if (!S_ISLNK(info.st_mode)) return sized();
  } else if (type != DT_LNK) {
    return entry;  // pipes, sockets, devices: files to the walk, with no size of their own
  }
  // A link: what it points at decides; a broken link stays a file.
  if (::fstatat(folder_fd, name, &info, 0) != 0) return entry;
  if (S_ISDIR(info.st_mode)) {
    entry.kind = EntryKind::link_to_folder;
  } else if (S_ISREG(info.st_mode)) {
    entry.size = info.st_size;
    entry.state = file_state_of(info, true);
  }
  return entry;
}

bool failed(int code, std::error_code* error) {
  if (error != nullptr) *error = std::error_code(code, std::generic_category());
  return false;
}

}  // namespace

bool list_folder(const fs::path& folder, bool want_sizes, const FolderVisitor& visit, std::error_code* error) {
  std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
  if (!dir) return failed(errno, error);
  const int folder_fd = ::dirfd(dir.get());
  for (;;) {
    // readdir tells the end from a read error only through errno.
    errno = 0;
    const dirent* raw = ::readdir(dir.get());
    if (raw == nullptr) break;
    const char* name = raw->d_name;
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
    visit(classify(folder_fd, name, raw->d_type, want_sizes));
  }
  if (errno != 0) return failed(errno, error);
  return true;
}

#else  // _WIN32

namespace {

// "\\?\" before the absolute path, so folders deeper than MAX_PATH list too.
std::wstring long_search_pattern(const fs::path& folder) {
  std::wstring text = folder.native();
  if (!text.starts_with(LR"(\\?\)")) {
    std::error_code ec;
    text = fs::absolute(folder, ec).make_preferred().native();
    if (ec) return {};
    text = text.starts_with(LR"(\\)") ? LR"(\\?\UNC\)" + text.substr(2) : LR"(\\?\)" + text;
  }
  if (!text.ends_with(L'\\')) text += L'\\';
  return text + L'*';
}

bool failed_with_last_error(std::error_code* error) {
  if (error != nullptr) *error = std::error_code(static_cast<int>(GetLastError()), std::system_category());
  return false;
}

}  // namespace

bool list_folder(const fs::path& folder, bool want_sizes, const FolderVisitor& visit, std::error_code* error) {
  const std::wstring pattern = long_search_pattern(folder);
  if (pattern.empty()) {
    if (error != nullptr) *error = std::make_error_code(std::errc::invalid_argument);
    return false;
  }
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr,
                                   FIND_FIRST_EX_LARGE_FETCH);
  if (search == INVALID_HANDLE_VALUE) return failed_with_last_error(error);
  do {
    const NativeView name(found.cFileName);
    if (name == L"." || name == L"..") continue;
    FolderEntry entry{name, EntryKind::file, -1, std::nullopt};
    // Symbolic links and junctions to folders are reparse points with the folder attribute.
    const bool is_link =
        (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
        (found.dwReserved0 == IO_REPARSE_TAG_SYMLINK || found.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT);
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      entry.kind = is_link ? EntryKind::link_to_folder : EntryKind::folder;
    } else if (want_sizes) {
      entry.size =
          static_cast<std::int64_t>((static_cast<std::uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow);
    }
    visit(entry);
  } while (FindNextFileW(search, &found));
  // The search ends with ERROR_NO_MORE_FILES; anything else broke the listing off part-way.
  const DWORD end = GetLastError();
  FindClose(search);
  if (end == ERROR_NO_MORE_FILES) return true;
  SetLastError(end);
  return failed_with_last_error(error);
}

#endif

}  // namespace deckhort::platform
