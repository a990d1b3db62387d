#pragma once

// Music drives a test attaches by hand: a map from each drive's root to what the system would
// say of it, handed to a backup, restore or move as the drive roots it finds.

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "deckhort/backups/drive_backup.h"
#include "deckhort/platform/drive_roots.h"

namespace deckhort::test {

using AttachedDrives = std::shared_ptr<std::map<std::filesystem::path, platform::DriveRoot>>;

// The drives of `attached` as they are when the operation looks (the map may change between calls).
inline MusicDriveChoice attached_drives_choice(const AttachedDrives& attached) {
  MusicDriveChoice choice;
  choice.source.emplace();
  choice.source->candidates = [attached] {
    std::vector<std::filesystem::path> roots;
    for (const auto& [root, drive] : *attached) roots.push_back(root);
    return roots;
  };
  choice.source->describe = [attached](const std::filesystem::path& root) -> std::optional<platform::DriveRoot> {
    const auto found = attached->find(root);
    if (found == attached->end()) return std::nullopt;
    return found->second;
  };
  return choice;
}

}  // namespace deckhort::test
