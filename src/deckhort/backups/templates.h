#pragma once

// Named migration templates, one JSON file each in a templates folder.

#include <filesystem>
#include <string>
#include <vector>

#include "deckhort/platform/json_file.h"

namespace deckhort {

struct MigrationTemplate {
  std::string name;
  std::string folder_mode = "recommended";
  std::vector<std::string> include_folders;
  std::vector<std::string> exclude_folders;
  ordered_json settings_selection = ordered_json::object();

  bool operator==(const MigrationTemplate&) const = default;
};

// Every "*.json" directly in the folder, in file-name order; files that cannot be read as a
// template object are passed over. Creates the folder when it is missing.
std::vector<MigrationTemplate> load_templates(const std::filesystem::path& templates_dir);

// Writes "{safe name}.json" (letters, digits, '-', '_' and blanks kept, blanks at the ends
// dropped, inner blanks as '_'; "template" when nothing is left) and returns its path.
std::filesystem::path save_template(const std::filesystem::path& templates_dir, const MigrationTemplate& tpl);

// The file name stem save_template uses for a template name.
std::string template_safe_name(const std::string& name);

}  // namespace deckhort
