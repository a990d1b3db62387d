#include "deckhort/settings_diff/migrate_settings.h"

#include <cstdint>

#include "deckhort/base/error.h"
#include "deckhort/base/text.h"
#include "deckhort/platform/error_codes.h"
#include "deckhort/settings_diff/apply.h"

namespace deckhort {

namespace {

// "{which} settings.xml nicht gefunden: {file}", with the reason when the file cannot even be
// looked at (a folder on its path without permission); empty when it is there.
std::string missing_file(const std::filesystem::path& file, const std::string& which) {
  std::error_code ec;
  if (std::filesystem::exists(file, ec)) return {};
  std::string text = which + " settings.xml nicht gefunden: " + path_text(file);
  if (ec) text += " (" + platform::failure_reason_text(ec) + ")";
  return text;
}

}  // namespace

std::string settings_not_changed_message(const std::exception& failure) {
  return "settings.xml nicht geändert: " + std::string(failure.what());
}

Result migrate_settings_xml(const std::filesystem::path& backup_settings_xml,
                            const std::filesystem::path& target_settings_xml,
                            const std::optional<std::vector<std::string>>& selected_keys) {
  if (std::string problem = missing_file(backup_settings_xml, "Backup"); !problem.empty()) {
    return Result::failure(std::move(problem));
  }
  if (std::string problem = missing_file(target_settings_xml, "Ziel"); !problem.empty()) {
    return Result::failure(std::move(problem));
  }
  if (const std::optional<std::string> refusal = settings_write_refusal(target_settings_xml)) {
    return Result::failure(*refusal);
  }
  Result result;
  try {
    if (selected_keys && !selected_keys->empty()) {
      merge_selected_keys(backup_settings_xml, target_settings_xml, *selected_keys);
      const auto count = static_cast<std::int64_t>(selected_keys->size());
      result.message = "settings.xml migriert: " + std::to_string(count) + " Keys (manuelle Auswahl)";
      result.details.count = count;
    } else {
      const std::int64_t count = merge_auto(backup_settings_xml, target_settings_xml);
      result.message = "settings.xml migriert: " + std::to_string(count) + " Keys (automatisch via Options-Katalog)";
      result.details.count = count;
    }
  } catch (const Error& e) {
    // A damaged file, a full drive, a folder without write permission: the target is unchanged.
    return Result::failure(settings_not_changed_message(e));
  }
  return result;
}

}  // namespace deckhort
