#include "deckhort/track_database/bak_file.h"

#include <string>

#include "deckhort/base/error.h"
#include "deckhort/base/text.h"
#include "deckhort/base/time.h"
#include "deckhort/platform/file_io.h"

namespace deckhort {

namespace fs = std::filesystem;

namespace {

// Names taken this often while they are being tried mean someone fills the folder on purpose.
constexpr int NAME_ATTEMPTS = 100;

// Anything under the name counts, a link too (a link to nothing included); a name that cannot
// be looked at is left to the write, which then reports why.
bool taken(const fs::path& name) {
  std::error_code ignored;
  return fs::exists(fs::symlink_status(name, ignored));
}

}  // namespace

fs::path free_bak_path(const fs::path& file, std::chrono::system_clock::time_point now) {
  const auto sibling = [&](const std::string& suffix) {
    fs::path candidate = file;
    candidate += suffix;
    return candidate;
  };
  fs::path candidate = sibling(".bak");
  const std::string stamp = "." + safe_timestamp(now);
  for (int attempt = 1; taken(candidate); ++attempt) {
    candidate = sibling(stamp + (attempt == 1 ? "" : "_" + std::to_string(attempt)) + ".bak");
  }
  return candidate;
}

fs::path keep_bak_copy(const fs::path& file, std::string_view old_bytes) {
  const auto now = std::chrono::system_clock::now();
  // The name is free when it is picked and taken only if it still is: a file or link put there
  // meanwhile stays as it is, and the next free name is tried.
  for (int attempt = 0; attempt < NAME_ATTEMPTS; ++attempt) {
    const fs::path bak = free_bak_path(file, now);
    if (write_new_file(bak, old_bytes, file)) return bak;
  }
  throw Error(path_text(file) + ".bak: kein freier Name für die Sicherungskopie");
}

}  // namespace deckhort
