#pragma once

// The music drives in deckhort-cli: `drives` lists them, and the commands that back up, restore
// or migrate take the same options for them (--drive-root, --no-drives).

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli_common.h"
#include "deckhort/backups/drive_backup.h"
#include "deckhort/backups/drive_move.h"

namespace deckhort::cli {

struct DriveArgs {
  std::vector<std::string> roots;  // --drive-root: only these roots instead of the system's drives
  bool no_drives = false;          // --no-drives
};

// Adds --drive-root (and, with `can_leave_out`, --no-drives) to a command.
void add_drive_options(CLI::App& command, DriveArgs& args, bool can_leave_out);

// The drives a command works with: the system's (with data/config/music_drives.json beside the
// executable), only the roots named, or none.
MusicDriveChoice drive_choice(const DriveArgs& args, const std::optional<std::filesystem::path>& home_vdj_folder);

// "MUSIK_1A2B-3C4D=E:\=F:\": a drive's folder below drives/, then a rule OLD=NEW. Throws
// CLI::ValidationError for text without both.
std::vector<DriveDatabaseRules> drive_rules_from_text(const std::vector<std::string>& texts);

// The backup folder `{stamp}_{host}` named by itself or by its VirtualDJ folder.
std::filesystem::path backup_folder_of(const std::string& given);

void register_drive_commands(CLI::App& app, CliContext& context);

}  // namespace deckhort::cli
