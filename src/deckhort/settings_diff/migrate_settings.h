#pragma once

// The settings.xml step of a migration: merging chosen (or automatically chosen) keys of a
// backup's settings.xml into the target's.

#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "deckhort/base/result.h"

namespace deckhort {

// ok false, with the target unchanged, when either file is missing, the target is locked
// against writing, a file is not a regular file, not well-formed or cannot be read, the shipped
// rules are missing, or the target cannot be written (a full drive, a folder without write
// permission). With at least one key: the manual merge, and details.count is the number of keys
// handed in. Without keys (absent or empty): the automatic merge, and details.count is the
// number it chose.
// "settings.xml nicht geändert: {what the failure says}".
std::string settings_not_changed_message(const std::exception& failure);

Result migrate_settings_xml(const std::filesystem::path& backup_settings_xml,
                            const std::filesystem::path& target_settings_xml,
                            const std::optional<std::vector<std::string>>& selected_keys = std::nullopt);

}  // namespace deckhort
