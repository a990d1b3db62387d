#pragma once

// The folders the window's running jobs work on, so that two jobs never share a folder that one
// of them writes into: a backup of the VirtualDJ folder while a restore or migration writes into
// it, two restores into one folder. Reading side by side is fine (two backups of one folder),
// and so are jobs on different folders. A folder is told by what it is, not by how its path is
// spelled: two paths to one folder (a link, a bind mount, "..") are the same folder, and a
// folder inside another counts as part of it.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <vector>

#include "deckhort/platform/hard_link.h"

namespace deckhort::app {

enum class FolderUse { reads, writes };

struct FolderClaim {
  std::filesystem::path folder;
  FolderUse use = FolderUse::reads;
};

class FolderClaims {
 public:
  using Holder = std::uint64_t;

  // Takes the folders for `holder` unless a folder another holder has taken collides with one
  // of them; then nothing is taken and that folder (as the other holder named it) is returned.
  std::optional<std::filesystem::path> take(Holder holder, const std::vector<FolderClaim>& claims);
  void release(Holder holder);

 private:
  // One folder of the chain from a claimed folder up to the root of its file system.
  struct Node {
    std::filesystem::path path;  // with links resolved, as far as it exists
    std::optional<platform::FileIdentity> identity;

    bool same_folder(const Node& other) const;
  };
  struct Taken {
    std::filesystem::path folder;  // as the claim named it
    FolderUse use;
    std::vector<Node> chain;  // the folder first, then each folder above it
  };

  static Taken resolve(const FolderClaim& claim);
  static bool overlap(const Taken& a, const Taken& b);

  std::map<Holder, std::vector<Taken>> taken_;
};

}  // namespace deckhort::app
