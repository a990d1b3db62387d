#pragma once

// The configuration files under data/config: seeding them from the shipped defaults and reading
// them at start-up.

#include <filesystem>
#include <string>

#include "deckhort/base/error.h"
#include "deckhort/platform/json_file.h"

namespace deckhort::app {

// Start-up cannot go on (a data folder, or a configuration file that cannot be read or is not
// valid); what() names the file and the reason.
class StartupError : public Error {
 public:
  using Error::Error;
};

// What a first start writes when no catalog is shipped (without the line ends).
inline constexpr const char* CATALOG_SEED_LINES[] = {"{", "  \"generated_at\": null,", "  \"source\": null,",
                                                     "  \"keys\": {}", "}"};

std::string catalog_seed_text();

// Makes sure `dst` exists: an existing file is left alone whatever it holds; otherwise it becomes
// a copy of `shipped_default` (content, times, permission bits) or, when there is none, `fallback`
// (if not empty). Never fails towards the caller; the file may then be missing.
void seed_config_file(const std::filesystem::path& shipped_default, const std::filesystem::path& dst,
                      const std::string& fallback);

// Reads the rules, which must be a JSON object, and puts `catalog_path` into the in-memory copy.
// Throws StartupError naming the file and the reason.
ordered_json load_rules(const std::filesystem::path& rules_path, const std::filesystem::path& catalog_path);

// Reads the profiles; throws StartupError naming the file and the reason.
ordered_json load_profiles(const std::filesystem::path& profiles_path);

}  // namespace deckhort::app
