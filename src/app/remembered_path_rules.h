#pragma once

// The "Pfade anpassen" rules a DJ confirmed, kept in data/config/path_rules.json per backup
// source (the VirtualDJ folder the backup saved), so the dialog offers them again after a
// restart: a DJ who migrates the same old machine's backups twice types the new folders once.
//
// {"sources": {"C:\\Users\\DJ\\AppData\\Local\\VirtualDJ": {"backup_wins": false,
//   "rules": [{"old": "C:\\Users\\DJ\\Music\\", "new": "/home/dj/Musik/"}]}}}

#include <filesystem>
#include <optional>
#include <string>

#include "deckhort/backups/migration.h"

namespace deckhort::app {

inline constexpr const char* PATH_RULES_FILE = "path_rules.json";

// The source a backup folder's record names; nothing for a folder without a record.
std::optional<std::string> backup_source_of(const std::filesystem::path& backup_folder);

// The rules confirmed last for that source; nothing when none are kept (or the file is broken:
// it is written anew at the next confirmation).
std::optional<DatabaseMoveChoice> remembered_path_rules(const std::filesystem::path& config_dir,
                                                        const std::string& source);

// Keeps the rules for that source beside those of the other sources. Throws deckhort::Error
// with a German message when the file cannot be written.
void remember_path_rules(const std::filesystem::path& config_dir, const std::string& source,
                         const DatabaseMoveChoice& choice);

}  // namespace deckhort::app
