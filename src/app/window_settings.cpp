/*
 * Reads and writes the Backup tab's remembered choices as a JSON object in the config folder.
 * Loading starts from the WindowSettings defaults and takes a key only when it has the expected
 * JSON type. Saving always writes the three copy flags, writes the other three keys only when they
 * are non-empty or true, and replaces the file atomically.
 */
#include "app/window_settings.h"

#include <exception>
#include <string>

#include "deckhort/base/error.h"
#include "deckhort/platform/file_io.h"
#include "deckhort/platform/json_file.h"

namespace deckhort::app {

namespace fs = std::filesystem;

namespace {

constexpr const char* LINK_KEY = "link_unchanged_files";
constexpr const char* VERIFY_KEY = "verify_copies";
constexpr const char* DRIVES_KEY = "back_up_music_drives";
constexpr const char* BACKUPS_FOLDER_KEY = "backups_folder";
constexpr const char* OFFSITE_REPOSITORY_KEY = "offsite_repository";
constexpr const char* OFFSITE_AFTER_BACKUP_KEY = "offsite_after_backup";

// An absent key, or a value of another type, gives the empty string, which save_window_settings
// never writes back.
std::string text_or(const ordered_json& document, const char* key) {
  const auto found = document.find(key);
  return found != document.end() && found->is_string() ? found->get<std::string>() : std::string{};
}

// A value of the wrong type keeps the fallback: {"verify_copies": "yes"} is a string, not a
// boolean.
bool boolean_or(const ordered_json& document, const char* key, bool fallback) {
  const auto found = document.find(key);
  return found != document.end() && found->is_boolean() ? found->get<bool>() : fallback;
}

}  // namespace

BackupLinking WindowSettings::backup_linking() const {
  BackupLinking linking;
  linking.mode = link_unchanged_files ? BackupLinking::Mode::link_previous : BackupLinking::Mode::copy_all;
  linking.verify = verify_copies;
  return linking;
}

WindowSettings load_window_settings(const fs::path& config_dir) {
  WindowSettings settings;
  const fs::path file = config_dir / WINDOW_SETTINGS_FILE;
  std::error_code ec;
  // A missing file gives the defaults without any read; this is the normal case on first start.
  if (!fs::exists(file, ec)) return settings;
  try {
    const ordered_json document = read_json_file(file);
    // Valid JSON that is not an object, such as [] or 5, also gives the defaults.
    if (!document.is_object()) return settings;
    settings.link_unchanged_files = boolean_or(document, LINK_KEY, settings.link_unchanged_files);
    settings.verify_copies = boolean_or(document, VERIFY_KEY, settings.verify_copies);
    settings.back_up_music_drives = boolean_or(document, DRIVES_KEY, settings.back_up_music_drives);
    settings.backups_folder = text_or(document, BACKUPS_FOLDER_KEY);
    settings.offsite_repository = text_or(document, OFFSITE_REPOSITORY_KEY);
    settings.offsite_after_backup = boolean_or(document, OFFSITE_AFTER_BACKUP_KEY, settings.offsite_after_backup);
  } catch (const std::exception&) {
    // A broken file gives the defaults; the next change of a setting writes it anew.
  }
  return settings;
}

void save_window_settings(const fs::path& config_dir, const WindowSettings& settings) {
  const fs::path file = config_dir / WINDOW_SETTINGS_FILE;
  ordered_json document = ordered_json::object();
  document[LINK_KEY] = settings.link_unchanged_files;
  document[VERIFY_KEY] = settings.verify_copies;
  document[DRIVES_KEY] = settings.back_up_music_drives;
  if (!settings.backups_folder.empty()) document[BACKUPS_FOLDER_KEY] = settings.backups_folder;
  if (!settings.offsite_repository.empty()) document[OFFSITE_REPOSITORY_KEY] = settings.offsite_repository;
  // Only true is written, so a file saved with the upload turned off has no such key and loads
  // back to the default.
  if (settings.offsite_after_backup) document[OFFSITE_AFTER_BACKUP_KEY] = true;
  try {
    write_file_atomically(file, to_json_text(document));
  } catch (const Error& e) {
    // The new deckhort::Error puts a German prefix before the cause's text; exceptions of other
    // types pass through unchanged.
    throw Error(std::string("Einstellungen konnten nicht gespeichert werden: ") + e.what());
  }
}

}  // namespace deckhort::app
