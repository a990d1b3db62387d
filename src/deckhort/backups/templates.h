#pragma once

// Named migration templates, one JSON file each in a templates folder.

#include <filesystem>
#include <string>
#include <vector>

#include "deckhort/base/result.h"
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

struct TemplateListing {
  // ok false, with the German reason, when the folder cannot be made or listed.
  Result result;
  std::vector<MigrationTemplate> templates;
};

// Every "*.json" directly in the folder, in file-name order; files that cannot be read as a
// template object are passed over. Creates the folder when it is missing.
TemplateListing load_templates(const std::filesystem::path& templates_dir);

struct TemplateSaveOutcome {
  // ok false, with the German reason, when the folder cannot be made or the file not written.
  Result result;
  std::filesystem::path file;  // the saved file
};

// Writes "{safe name}.json" (letters, digits, '-', '_' and blanks kept, blanks at the ends
// dropped, inner blanks as '_'; "template" when nothing is left) into the folder, made when
// missing.
TemplateSaveOutcome save_template(const std::filesystem::path& templates_dir, const MigrationTemplate& tpl);

// The file name stem save_template uses for a template name.
std::string template_safe_name(const std::string& name);

}  // namespace deckhort
