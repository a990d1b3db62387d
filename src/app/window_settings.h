#pragma once

// The window's own choices that outlive a session, kept in data/config/window_settings.json:
// how the window's backups treat the previous backup and whether they check their copies.

#include <filesystem>
#include <string>
#include <string_view>

#include "deckhort/backups/backup_linker.h"

namespace deckhort::app {

inline constexpr std::string_view WINDOW_SETTINGS_FILE = "window_settings.json";

struct WindowSettings {
  // Unchanged files become hard links to the newest complete backup of the same folder.
  bool link_unchanged_files = true;
  // Every copy is read back and compared with its source.
  bool verify_copies = false;
  // The music drives' VirtualDJ folders go into every backup the window makes.
  bool back_up_music_drives = true;
  // The folder the backups go to, UTF-8; empty: data/backups beside the program.
  std::string backups_folder;
  // The restic repository for copies off the machine (its password lives in the system's
  // credential store, never here), and whether every complete backup is uploaded to it.
  std::string offsite_repository;
  bool offsite_after_backup = false;

  // What every backup the window makes follows: the backup itself, the restore's snapshot and
  // the migration's target backup.
  BackupLinking backup_linking() const;
};

// The settings in `config_dir`; defaults for a missing or unreadable file and for each member
// that is missing or not a boolean (the window starts whatever the file holds).
WindowSettings load_window_settings(const std::filesystem::path& config_dir);

// Writes the settings atomically. Throws deckhort::Error naming the file when it cannot.
void save_window_settings(const std::filesystem::path& config_dir, const WindowSettings& settings);

}  // namespace deckhort::app
