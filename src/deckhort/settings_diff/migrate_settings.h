#pragma once

// The settings.xml step of a migration: merging chosen (or automatically chosen) keys of a
// backup's settings.xml into the target's.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "deckhort/base/result.h"

namespace deckhort {

// ok false, with nothing written, when either file is missing or the target is locked against
// writing. With at least one key: the
// manual merge, and details.count is the number of keys handed in. Without keys (absent or
// empty): the automatic merge, and details.count is the number it chose. Other failures
// (malformed XML, rules, a failed write) throw.
Result migrate_settings_xml(const std::filesystem::path& backup_settings_xml,
                            const std::filesystem::path& target_settings_xml,
                            const std::optional<std::vector<std::string>>& selected_keys = std::nullopt);

}  // namespace deckhort
