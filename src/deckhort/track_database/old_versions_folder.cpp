#include "deckhort/track_database/old_versions_folder.h"

#include <string>
#include <system_error>

#include "deckhort/base/error.h"
#include "deckhort/base/text.h"
#include "deckhort/base/time.h"
#include "deckhort/platform/error_codes.h"
#include "deckhort/platform/file_io.h"

namespace deckhort {

namespace fs = std::filesystem;

namespace {

// Names taken this often while they are being tried mean someone fills the folder on purpose.
constexpr int NAME_ATTEMPTS = 100;

// True when the folder was made now, false when something (a folder, a file, a link, a link to
// a folder included) already stands at the name. mkdir never follows a link at its name.
bool create_new_folder(const fs::path& folder) {
  std::error_code error;
  if (fs::create_directory(folder, error)) return true;
  if (!error || error == std::errc::file_exists) return false;
  throw Error("Ordner für die alten Playlists nicht angelegt: " + path_text(folder) + " (" +
              platform::failure_reason_text(error) + ")");
}

// A folder below the run's own folder: made now, or made by this run for an earlier copy.
void enter_own_folder(const fs::path& folder) {
  if (create_new_folder(folder)) return;
  std::error_code ignored;
  if (fs::symlink_status(folder, ignored).type() != fs::file_type::directory) {
    throw Error("Ordner für die alten Playlists belegt: " + path_text(folder));
  }
}

}  // namespace

bool is_old_versions_folder(const fs::path& folder) {
  return path_text(folder.filename()).starts_with(OLD_VERSIONS_PREFIX);
}

OldVersionsFolder::OldVersionsFolder(fs::path playlists_folder, std::chrono::system_clock::time_point now)
    : playlists_folder_(std::move(playlists_folder)), now_(now) {}

const fs::path& OldVersionsFolder::created_folder() {
  if (folder_) return *folder_;
  const std::string name = std::string(OLD_VERSIONS_PREFIX) + safe_timestamp(now_);
  for (int attempt = 1; attempt <= NAME_ATTEMPTS; ++attempt) {
    const fs::path candidate =
        playlists_folder_ / path_from_utf8(name + (attempt == 1 ? "" : "_" + std::to_string(attempt)));
    if (create_new_folder(candidate)) return folder_.emplace(candidate);
  }
  throw Error(path_text(playlists_folder_ / name) + ": kein freier Name für die alten Playlists");
}

fs::path OldVersionsFolder::keep(const fs::path& file, std::string_view old_bytes) {
  const fs::path relative = file.lexically_relative(playlists_folder_);
  if (relative.empty() || *relative.begin() == "..") {
    throw Error("Playlist liegt nicht im Playlist-Ordner: " + path_text(file));
  }
  fs::path copy = created_folder();
  for (const fs::path& part : relative.parent_path()) {
    copy /= part;
    enter_own_folder(copy);
  }
  copy /= relative.filename();
  if (!write_new_file(copy, old_bytes, file)) throw Error("alte Version schon vorhanden: " + path_text(copy));
  return copy;
}

}  // namespace deckhort
