#pragma once

// The drives of this machine a DJ may keep music on, as the system names them: on Windows the
// ready drive letters (fixed, removable and network), on macOS the volumes below /Volumes, on
// Linux the usual mount folders below /media, /run/media and /mnt. Listing them never waits on
// a drive; describing one (its label and identity) may, so callers do that where a sleeping
// network share cannot hold them up (backups/music_drives.h).

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace deckhort::platform {

// One drive root and what identifies the drive across runs, whatever letter or mount folder it
// gets next time.
struct DriveRoot {
  std::filesystem::path root;  // "E:\", "/Volumes/MUSIK", "/media/dj/MUSIK"
  std::string letter;          // "E:" on Windows, else empty
  // The volume label on Windows (may be empty); elsewhere the mount folder's name.
  std::string label;
  // The volume serial number on Windows ("1A2B-3C4D"); elsewhere the file system's UUID where
  // one can be read, else its file-system id from statvfs in hex; empty when none is known.
  std::string id;
};

// The roots to look at, cheaply: nothing here touches a drive's contents. On Windows CD drives
// and letters of no kind are left out (a removable drive without media is left to
// describe_drive_root, which fails at once); on Linux the folders two levels below /media and
// below /run/media/<user> are listed only where their parent is not a mount of its own.
std::vector<std::filesystem::path> drive_root_candidates();

// The root of the file system that holds `folder` (links resolved): "C:\" for a folder on C:,
// the mount point elsewhere. Empty when it cannot be found.
std::optional<std::filesystem::path> drive_root_of(const std::filesystem::path& folder);

// Label and identity of the drive at `root`. May block as long as the drive takes to answer;
// absent when the drive is not ready (a card reader without a card) or cannot be read.
std::optional<DriveRoot> describe_drive_root(const std::filesystem::path& root);

}  // namespace deckhort::platform
