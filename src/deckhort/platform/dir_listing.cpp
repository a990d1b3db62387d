#include "deckhort/platform/dir_listing.h"

#ifdef _WIN32
#include <system_error>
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
  FolderEntry entry{name, EntryKind::file, -1};
  struct stat info {};
  if (type == DT_DIR) {
    entry.kind = EntryKind::folder;
    return entry;
  }
  if (type == DT_REG) {
    if (want_sizes && ::fstatat(folder_fd, name, &info, AT_SYMLINK_NOFOLLOW) == 0) entry.size = info.st_size;
    return entry;
  }
  if (type == DT_UNKNOWN) {
    if (::fstatat(folder_fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return entry;
    if (S_ISDIR(info.st_mode)) {
      entry.kind = EntryKind::folder;
      return entry;
    }
    if (!S_ISLNK(info.st_mode)) {
      entry.size = info.st_size;
      return entry;
    }
  } else if (type != DT_LNK) {
    return entry;  // pipes, sockets, devices: files to the walk, with no size of their own
  }
  // A link: what it points at decides; a broken link stays a file.
  if (::fstatat(folder_fd, name, &info, 0) != 0) return entry;
  if (S_ISDIR(info.st_mode)) {
    entry.kind = EntryKind::link_to_folder;
  } else if (S_ISREG(info.st_mode)) {
    entry.size = info.st_size;
  }
  return entry;
}

}  // namespace

bool list_folder(const fs::path& folder, bool want_sizes, const FolderVisitor& visit) {
  std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
  if (!dir) return false;
  const int folder_fd = ::dirfd(dir.get());
  // A read error part-way ends the listing with the entries read so far, like an unreadable folder.
  while (const dirent* raw = ::readdir(dir.get())) {
    const char* name = raw->d_name;
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
    visit(classify(folder_fd, name, raw->d_type, want_sizes));
  }
  return true;
}

#else  // _WIN32

bool list_folder(const fs::path& folder, bool want_sizes, const FolderVisitor& visit) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return false;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::directory_entry& raw = *it;
    const NativeString& full = raw.path().native();
    const NativeView name = NativeView(full).substr(full.size() - raw.path().filename().native().size());
    FolderEntry entry{name, EntryKind::file, -1};
    std::error_code type_ec;
    const bool is_link = raw.is_symlink(type_ec);
    const bool is_folder = raw.is_directory(type_ec);
    if (is_folder) {
      entry.kind = is_link ? EntryKind::link_to_folder : EntryKind::folder;
    } else if (want_sizes) {
      std::error_code size_ec;
      const auto size = raw.file_size(size_ec);
      if (!size_ec) entry.size = static_cast<std::int64_t>(size);
    }
    visit(entry);
  }
  return true;
}

#endif

}  // namespace deckhort::platform
