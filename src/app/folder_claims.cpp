/*
 * Keeps, per holder, the folders its job works on. Each folder is resolved to a chain from itself
 * up to its file system root, with a file identity read for every step. take checks new claims
 * against every chain in taken_ and records them only when no pair involving a writer overlaps;
 * release drops all of a holder's folders at once.
 */
#include "app/folder_claims.h"

#include <algorithm>
#include <system_error>

namespace deckhort::app {

namespace fs = std::filesystem;

bool FolderClaims::Node::same_folder(const Node& other) const {
  // File identities decide when both sides have one, so two spellings of one folder match;
  // otherwise the resolved paths are compared.
  if (identity && other.identity) return identity->same_file(*other.identity);
  return path == other.path;
}

FolderClaims::Taken FolderClaims::resolve(const FolderClaim& claim) {
  Taken taken{claim.folder, claim.use, {}};
  std::error_code ec;
  // weakly_canonical resolves links for the part of the path that exists. If absolute or canonical
  // fails, the lexically normalized claim is used instead.
  fs::path path = fs::weakly_canonical(fs::absolute(claim.folder, ec), ec);
  if (ec) path = claim.folder.lexically_normal();
  for (;;) {
    std::error_code identity_error;
    // A folder whose identity cannot be read keeps an empty identity and is then compared by path.
    taken.chain.push_back({path, platform::read_file_identity(path, identity_error)});
    // The loop stops at the root, whose path has no relative part; for /a/b the chain is /a/b, /a,
    // /.
    if (!path.has_relative_path()) break;
    path = path.parent_path();
  }
  return taken;
}

bool FolderClaims::overlap(const Taken& a, const Taken& b) {
  const auto inside = [](const Taken& inner, const Taken& outer) {
    // inner lies inside outer when any folder of inner's chain is outer's own folder, so equal
    // folders overlap too.
    return std::any_of(inner.chain.begin(), inner.chain.end(),
                       [&outer](const Node& node) { return node.same_folder(outer.chain.front()); });
  };
  return inside(a, b) || inside(b, a);
}

std::optional<fs::path> FolderClaims::take(Holder holder, const std::vector<FolderClaim>& claims) {
  std::vector<Taken> wanted;
  for (const FolderClaim& claim : claims) {
    if (!claim.folder.empty()) wanted.push_back(resolve(claim));
  }
  // Two readers never collide. A pair collides when either side writes and one folder lies within
  // the other, and the first collision returns before anything is recorded.
  for (const auto& [other, folders] : taken_) {
    for (const Taken& held : folders) {
      for (const Taken& want : wanted) {
        const bool one_writes = held.use == FolderUse::writes || want.use == FolderUse::writes;
        if (one_writes && overlap(held, want)) return held.folder;
      }
    }
  }
  auto& mine = taken_[holder];
  // New claims add to any the holder already has.
  mine.insert(mine.end(), wanted.begin(), wanted.end());
  return std::nullopt;
}

void FolderClaims::release(Holder holder) { taken_.erase(holder); }

}  // namespace deckhort::app
