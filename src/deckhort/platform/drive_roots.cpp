#include "deckhort/platform/drive_roots.h"

#include <array>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <sys/statvfs.h>
#endif

#include "deckhort/base/text.h"

namespace deckhort::platform {

namespace fs = std::filesystem;

std::optional<fs::path> drive_root_of(const fs::path& folder) {
  std::error_code ec;
  const fs::path resolved = fs::weakly_canonical(folder, ec);
  if (ec || resolved.empty()) return std::nullopt;
#ifdef _WIN32
  if (!resolved.has_root_path()) return std::nullopt;
  return resolved.root_path();
#else
  struct stat here {};
  if (::stat(resolved.c_str(), &here) != 0) return std::nullopt;
  fs::path root = resolved;
  while (root.has_relative_path()) {
    const fs::path parent = root.parent_path();
    struct stat above {};
    if (::stat(parent.c_str(), &above) != 0 || above.st_dev != here.st_dev) break;
    root = parent;
  }
  return root;
#endif
}

#ifdef _WIN32

namespace {

// No "insert a disk" box for a card reader without a card: the call fails at once instead.
class NoCriticalErrorBoxes {
 public:
  NoCriticalErrorBoxes() { SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previous_); }
  ~NoCriticalErrorBoxes() { SetThreadErrorMode(previous_, nullptr); }
  NoCriticalErrorBoxes(const NoCriticalErrorBoxes&) = delete;
  NoCriticalErrorBoxes& operator=(const NoCriticalErrorBoxes&) = delete;

 private:
  DWORD previous_ = 0;
};

}  // namespace

std::vector<fs::path> drive_root_candidates() {
  std::vector<fs::path> roots;
  const DWORD letters = GetLogicalDrives();
  for (int i = 0; i < 26; ++i) {
    if ((letters & (DWORD{1} << i)) == 0) continue;
    const std::wstring root{static_cast<wchar_t>(L'A' + i), L':', L'\\'};
    // The type comes from the system's table of drives and never waits on the drive.
    switch (GetDriveTypeW(root.c_str())) {
      case DRIVE_FIXED:
      case DRIVE_REMOVABLE:
      case DRIVE_REMOTE:
      case DRIVE_RAMDISK:
        roots.emplace_back(root);
        break;
      default:  // CD and DVD drives, letters without a root
        break;
    }
  }
  return roots;
}

std::optional<DriveRoot> describe_drive_root(const fs::path& root) {
  // A folder listed by hand ("D:\\Musik") is told apart by its name on its volume.
  if (root.has_relative_path() && !root.relative_path().filename().empty()) {
    std::optional<DriveRoot> volume = describe_drive_root(root.root_path());
    if (!volume) return std::nullopt;
    volume->root = root;
    volume->letter.clear();
    volume->label = path_text(root.filename());
    return volume;
  }
  const NoCriticalErrorBoxes no_boxes;
  std::array<wchar_t, MAX_PATH + 1> label{};
  DWORD serial = 0;
  std::wstring root_text = root.wstring();
  if (!root_text.empty() && root_text.back() != L'\\') root_text += L'\\';
  if (!GetVolumeInformationW(root_text.c_str(), label.data(), static_cast<DWORD>(label.size()), &serial, nullptr,
                             nullptr, nullptr, 0)) {
    return std::nullopt;
  }
  DriveRoot drive;
  drive.root = fs::path(root_text);
  if (root_text.size() == 3 && root_text[1] == L':') drive.letter = path_text(fs::path(root_text.substr(0, 2)));
  drive.label = path_text(fs::path(std::wstring(label.data())));
  std::array<char, 16> id{};
  std::snprintf(id.data(), id.size(), "%04lX-%04lX", static_cast<unsigned long>(serial >> 16),
                static_cast<unsigned long>(serial & 0xFFFF));
  drive.id = id.data();
  return drive;
}

#else

namespace {

#ifndef __APPLE__
// The mount points the system lists, so that a mounted folder is never listed into: that would
// touch the drive, which a sleeping network share answers only after a long wait.
std::set<std::string> mount_points() {
  std::set<std::string> points;
  std::ifstream mounts("/proc/self/mounts");
  std::string line;
  while (std::getline(mounts, line)) {
    std::istringstream fields(line);
    std::string device;
    std::string point;
    if (!(fields >> device >> point)) continue;
    // Spaces and other special characters come as octal escapes ("\040").
    std::string decoded;
    for (std::size_t i = 0; i < point.size(); ++i) {
      if (point[i] == '\\' && i + 3 < point.size()) {
        decoded += static_cast<char>(std::stoi(point.substr(i + 1, 3), nullptr, 8));
        i += 3;
      } else {
        decoded += point[i];
      }
    }
    points.insert(decoded);
  }
  return points;
}
#endif

// The folders in `parent`, by the type the listing gives (no look at each one).
std::vector<fs::path> folders_in(const fs::path& parent) {
  std::vector<fs::path> folders;
  std::error_code ec;
  for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code kind;
    if (it->is_directory(kind)) folders.push_back(it->path());
  }
  return folders;
}

// The file system's UUID, from the names udev gives the block devices; empty without one (a
// container, a network share, tmpfs).
std::string file_system_uuid(dev_t device) {
  std::error_code ec;
  for (fs::directory_iterator it("/dev/disk/by-uuid", ec), end; !ec && it != end; it.increment(ec)) {
    struct stat node {};
    if (::stat(it->path().c_str(), &node) == 0 && S_ISBLK(node.st_mode) && node.st_rdev == device) {
      return path_text(it->path().filename());
    }
  }
  return {};
}

}  // namespace

std::vector<fs::path> drive_root_candidates() {
  std::vector<fs::path> roots;
#ifdef __APPLE__
  roots = folders_in("/Volumes");
#else
  const std::set<std::string> mounted = mount_points();
  for (const fs::path& entry : folders_in("/media")) {
    roots.push_back(entry);
    // /media/<user>/<label> where the system mounts by user; /media/usb0 is a drive itself.
    if (!mounted.contains(entry.native())) {
      for (const fs::path& inner : folders_in(entry)) roots.push_back(inner);
    }
  }
  for (const fs::path& user : folders_in("/run/media")) {
    for (const fs::path& inner : folders_in(user)) roots.push_back(inner);
  }
  for (const fs::path& entry : folders_in("/mnt")) roots.push_back(entry);
#endif
  return roots;
}

std::optional<DriveRoot> describe_drive_root(const fs::path& root) {
  struct stat status {};
  struct statvfs volume {};
  if (::stat(root.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || ::statvfs(root.c_str(), &volume) != 0) {
    return std::nullopt;
  }
  DriveRoot drive;
  drive.root = root;
  drive.label = path_text(root.filename());
  drive.id = file_system_uuid(status.st_dev);
  if (drive.id.empty() && volume.f_fsid != 0) {
    std::array<char, 24> id{};
    std::snprintf(id.data(), id.size(), "%llx", static_cast<unsigned long long>(volume.f_fsid));
    drive.id = id.data();
  }
  return drive;
}

#endif

}  // namespace deckhort::platform
