#include "app/app_config.h"

#include <system_error>

#include "deckhort/platform/file_io.h"
#include "deckhort/base/text.h"

namespace deckhort::app {

namespace fs = std::filesystem;

std::string catalog_seed_text() {
  std::string text;
  for (const char* line : CATALOG_SEED_LINES) {
    text += line;
    text += platform_line_end();
  }
  return text;
}

void seed_config_file(const fs::path& shipped_default, const fs::path& dst, const std::string& fallback) {
  try {
    std::error_code ec;
    if (fs::exists(dst, ec) || ec) return;
    if (dst.has_parent_path()) fs::create_directories(dst.parent_path(), ec);
    if (fs::is_regular_file(shipped_default, ec)) {
      // Through a temporary file, so an interrupted start never leaves half a default behind.
      write_file_atomically(dst, read_file_bytes(shipped_default));
      fs::last_write_time(dst, fs::last_write_time(shipped_default), ec);
      // The copy must stay writable for the user even when the shipped file is read-only.
      fs::permissions(dst, fs::status(shipped_default).permissions() | fs::perms::owner_write, ec);
    } else if (!fallback.empty()) {
      write_file_atomically(dst, fallback);
    }
  } catch (...) {
    // Seeding never stops the start; reading the file afterwards reports what is wrong.
  }
}

ordered_json load_rules(const fs::path& rules_path, const fs::path& catalog_path) {
  ordered_json rules;
  try {
    rules = read_json_file(rules_path);
  } catch (const std::exception& e) {
    throw StartupError(e.what());
  }
  if (!rules.is_object()) {
    throw StartupError(displayable(path_text(rules_path)) + ": Die Regeln müssen ein JSON-Objekt sein.");
  }
  rules["catalog_path"] = path_text(catalog_path);
  return rules;
}

ordered_json load_profiles(const fs::path& profiles_path) {
  try {
    return read_json_file(profiles_path);
  } catch (const std::exception& e) {
    throw StartupError(e.what());
  }
}

}  // namespace deckhort::app
