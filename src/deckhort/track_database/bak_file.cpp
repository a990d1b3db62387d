#include "deckhort/track_database/bak_file.h"

#include <string>

#include "deckhort/base/time.h"
#include "deckhort/platform/file_io.h"

namespace deckhort {

namespace fs = std::filesystem;

fs::path free_bak_path(const fs::path& file, std::chrono::system_clock::time_point now) {
  const auto sibling = [&](const std::string& suffix) {
    fs::path candidate = file;
    candidate += suffix;
    return candidate;
  };
  fs::path candidate = sibling(".bak");
  const std::string stamp = "." + safe_timestamp(now);
  for (int attempt = 1; fs::exists(fs::symlink_status(candidate)); ++attempt) {
    candidate = sibling(stamp + (attempt == 1 ? "" : "_" + std::to_string(attempt)) + ".bak");
  }
  return candidate;
}

fs::path keep_bak_copy(const fs::path& file, std::string_view old_bytes) {
  const fs::path bak = free_bak_path(file, std::chrono::system_clock::now());
  write_file_atomically(bak, old_bytes);
  return bak;
}

}  // namespace deckhort
