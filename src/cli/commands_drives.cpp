// deckhort-cli drives: the music drives that hold a VirtualDJ database of their own.

#include "commands_drives.h"

#include <iostream>
#include <memory>

#include "deckhort/base/text.h"
#include "deckhort/platform/paths.h"

namespace deckhort::cli {

namespace fs = std::filesystem;

void add_drive_options(CLI::App& command, DriveArgs& args, bool can_leave_out) {
  auto* roots =
      command.add_option("--drive-root", args.roots,
                         "nur diesen Laufwerks-Ordner nach VirtualDJ/database.xml durchsuchen (mehrfach möglich)");
  if (can_leave_out) {
    command.add_flag("--no-drives", args.no_drives, "die Datenbanken der Musik-Laufwerke nicht mitsichern")
        ->excludes(roots);
  }
}

MusicDriveChoice drive_choice(const DriveArgs& args, const std::optional<fs::path>& home_vdj_folder) {
  MusicDriveChoice choice;
  if (args.no_drives) return choice;
  if (!args.roots.empty()) {
    std::vector<fs::path> roots;
    for (const std::string& root : args.roots) roots.push_back(path_from_utf8(root));
    choice.source = listed_drive_roots(std::move(roots), home_vdj_folder);
  } else {
    choice.source =
        system_drive_roots(get_app_dir() / "data" / "config" / std::string(MUSIC_DRIVES_CONFIG_FILE), home_vdj_folder);
  }
  return choice;
}

namespace {

ordered_json scan_to_json(const MusicDriveScan& scan) {
  ordered_json drives = ordered_json::array();
  for (const MusicDrive& drive : scan.drives) {
    drives.push_back(
        ordered_json{{"id", displayable(drive.drive.id)},
                     {"label", displayable(drive.drive.label)},
                     {"letter", drive.drive.letter.empty() ? ordered_json(nullptr) : ordered_json(drive.drive.letter)},
                     {"root", displayable(path_text(drive.drive.root))},
                     {"folder", displayable(drive_folder_name(drive.drive))},
                     {"songs", drive.songs}});
  }
  ordered_json not_answering = ordered_json::array();
  for (const std::string& line : scan.not_answering) not_answering.push_back(displayable(line));
  ordered_json notes = ordered_json::array();
  for (const std::string& line : scan.notes) notes.push_back(displayable(line));
  return ordered_json{{"drives", drives}, {"not_answering", not_answering}, {"notes", notes}};
}

}  // namespace

void register_drive_commands(CLI::App& app, CliContext& context) {
  auto* command = app.add_subcommand("drives", "Musik-Laufwerke mit eigener VirtualDJ-Datenbank auflisten");
  auto args = std::make_shared<DriveArgs>();
  add_drive_options(*command, *args, false);
  command->callback([&context, args] {
    const MusicDriveScan scan = drive_choice(*args, std::nullopt).scan();
    if (context.json) {
      print_json(scan_to_json(scan));
    } else {
      for (const MusicDrive& drive : scan.drives) {
        std::cout << displayable(path_text(drive.drive.root)) << '\t' << displayable(drive.drive.label) << '\t'
                  << displayable(drive.drive.id) << '\t' << drive.songs << '\n';
      }
      std::cout << displayable(music_drives_summary(scan)) << '\n';
    }
    context.exit_code = scan.not_answering.empty() && scan.notes.empty() ? EXIT_OK : EXIT_INCOMPLETE;
  });
}

}  // namespace deckhort::cli
