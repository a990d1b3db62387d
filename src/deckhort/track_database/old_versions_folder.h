#pragma once

// Where one run keeps the old versions of the playlists it rewrites: one folder per run inside
// the playlists' folder, ".deckhort-vorher-{yyyy-mm-dd_HH-MM-SS}" ("_2", "_3", ... when that
// name is taken), in place of a .bak beside every file. The leading dot hides it on macOS and
// Linux; it holds the copies under the playlists' own relative paths.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string_view>

namespace deckhort {

inline constexpr std::string_view OLD_VERSIONS_PREFIX = ".deckhort-vorher-";

// True for a folder a run made this way (a later run does not take its copies as playlists).
bool is_old_versions_folder(const std::filesystem::path& folder);

class OldVersionsFolder {
 public:
  // Nothing is created until the first copy is kept.
  OldVersionsFolder(std::filesystem::path playlists_folder, std::chrono::system_clock::time_point now);

  // Writes `old_bytes` as the copy of `file` (which lies below the playlists' folder) under the
  // same relative path in this run's folder, with the permission bits and owner of `file`, and
  // returns its path. The run's folder is created exclusively under a free name; a folder, file
  // or link that stands at a name is never followed, written into or replaced. Throws
  // deckhort::Error when the copy cannot be written.
  std::filesystem::path keep(const std::filesystem::path& file, std::string_view old_bytes);

  // The run's folder once a copy is kept.
  const std::optional<std::filesystem::path>& folder() const { return folder_; }

 private:
  const std::filesystem::path& created_folder();

  std::filesystem::path playlists_folder_;
  std::chrono::system_clock::time_point now_;
  std::optional<std::filesystem::path> folder_;
};

}  // namespace deckhort
