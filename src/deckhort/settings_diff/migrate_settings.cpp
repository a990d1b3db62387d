#include "deckhort/settings_diff/migrate_settings.h"

#include <cstdint>

#include "deckhort/base/error.h"
#include "deckhort/base/text.h"
#include "deckhort/settings_diff/apply.h"

namespace deckhort {

std::string settings_not_changed_message(const std::exception& failure) {
  return "settings.xml nicht geändert: " + std::string(failure.what());
}

Result migrate_settings_xml(const std::filesystem::path& backup_settings_xml,
                            const std::filesystem::path& target_settings_xml,
                            const std::optional<std::vector<std::string>>& selected_keys) {
  if (!std::filesystem::exists(backup_settings_xml)) {
    return Result::failure("Backup settings.xml nicht gefunden: " + path_text(backup_settings_xml));
  }
  if (!std::filesystem::exists(target_settings_xml)) {
    return Result::failure("Ziel settings.xml nicht gefunden: " + path_text(target_settings_xml));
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
