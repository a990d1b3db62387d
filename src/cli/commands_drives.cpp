// deckhort-cli drives: the music drives that hold a VirtualDJ database of their own.

#include "commands_drives.h"

#include <iostream>
#include <memory>

#include "deckhort/base/text.h"
#include "deckhort/platform/paths.h"
#include "virtualdj_check.h"

namespace deckhort::cli {

namespace fs = std::filesystem;

// Builds the music-drive side of the command line: the options that say which drives to scan, the
// choice those options become, the parsing of per-drive path rules, and the `drives` and `database
// drives` commands. Options are bound into a DriveArgs when a command is set up. drive_choice
// turns them into a MusicDriveChoice only inside a callback, after parsing has filled them. Both
// commands print JSON or tab-separated lines, as context.json asks, and `drives` ends with an
// incomplete exit code when any drive did not answer or left a note.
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
  // With --no-drives the choice is returned default-constructed, and no source is set here.
  if (args.no_drives) return choice;
  if (!args.roots.empty()) {
    std::vector<fs::path> roots;
    // Each --drive-root is converted from UTF-8 to a path, and only these listed roots are used
    // instead of the system's drives.
    for (const std::string& root : args.roots) roots.push_back(path_from_utf8(root));
    choice.source = listed_drive_roots(std::move(roots), home_vdj_folder);
  } else {
    // Without roots, the system's drives are found using the config file under data/config in the
    // directory returned by get_app_dir.
    choice.source =
        system_drive_roots(get_app_dir() / "data" / "config" / std::string(MUSIC_DRIVES_CONFIG_FILE), home_vdj_folder);
  }
  return choice;
}

fs::path backup_folder_of(const std::string& given) {
  fs::path folder = path_from_utf8(given).lexically_normal();
  // lexically_normal keeps a trailing separator as an empty filename, so
  // "D:/Backups/S_H/VirtualDJ/" is first cut back to "D:/Backups/S_H/VirtualDJ".
  if (!folder.has_filename()) folder = folder.parent_path();
  // A last part named VirtualDJ is stepped over, giving "D:/Backups/S_H". Any other path is
  // returned normalized.
  return folder.filename() == "VirtualDJ" ? folder.parent_path() : folder;
}

std::vector<DriveDatabaseRules> drive_rules_from_text(const std::vector<std::string>& texts) {
  std::vector<DriveDatabaseRules> rules;
  for (const std::string& text : texts) {
    const std::size_t equals = text.find('=');
    // There must be a first '=' after at least one character and a second '=' after it:
    // "MUSIK=E:\=F:\" passes, while "=E:\=F:\" and "MUSIK=E:\" are rejected.
    if (equals == std::string::npos || equals == 0 || text.find('=', equals + 1) == std::string::npos) {
      throw CLI::ValidationError("--drive-map", "erwartet ORDNER=ALT=NEU: " + text);
    }
    const std::string folder = text.substr(0, equals);
    // Everything after the first '=' is handed on whole, so "E:\=F:\" becomes the OLD=NEW rule.
    RemapRule rule = remap_rule_from_text(text.substr(equals + 1));
    bool added = false;
    // Rules for a folder already seen are appended to that folder's entry. Repeating --drive-map
    // for one folder therefore keeps a single entry, with its rules in the order given, and new
    // folders are added in first-seen order.
    for (DriveDatabaseRules& given : rules) {
      if (given.folder == folder) {
        given.rules.push_back(rule);
        added = true;
      }
    }
    if (!added) rules.push_back(DriveDatabaseRules{folder, {std::move(rule)}});
  }
  return rules;
}

namespace {

// "now" is null when the drive is not attached, and "offered" is null when no rule is offered for
// it.
ordered_json offer_to_json(const DriveDatabaseOffer& offer) {
  ordered_json prefixes = ordered_json::array();
  for (const PrefixGroup& group : offer.prefixes.groups) {
    prefixes.push_back(ordered_json{{"prefix", displayable(group.prefix)}, {"songs", group.songs}});
  }
  ordered_json out{{"folder", displayable(offer.drive.folder)},
                   {"label", displayable(offer.drive.label)},
                   {"id", displayable(offer.drive.id)},
                   {"was", displayable(offer.drive.where())},
                   {"now", offer.attached ? ordered_json(displayable(offer.attached->where())) : ordered_json(nullptr)},
                   {"songs", offer.prefixes.songs},
                   {"without_local_path", offer.prefixes.without_local_path},
                   {"prefixes", prefixes}};
  out["offered"] = offer.offered ? ordered_json{{"old", displayable(offer.offered->old_prefix)},
                                                {"new", displayable(offer.offered->new_prefix)}}
                                 : ordered_json(nullptr);
  return out;
}

struct DriveDatabaseArgs {
  std::string backup;
  DriveArgs drives;
};

void add_database_drive_commands(CLI::App& database, CliContext& context) {
  // The arguments live in a shared_ptr held by the callback, because CLI11 fills them after this
  // function has returned. `context` is captured by reference and must outlive parsing.
  auto args = std::make_shared<DriveDatabaseArgs>();
  CLI::App* offers = database.add_subcommand(
      "drives", "Datenbanken der Musik-Laufwerke eines Backups: Ordner der Songs und angebotene Regel");
  offers->add_option("BACKUP", args->backup, "Backup-Ordner ({Zeitstempel}_{Rechner}) oder sein VirtualDJ-Ordner")
      ->required();
  // --no-drives is not offered here, so drive_choice sets a source in either of its branches.
  add_drive_options(*offers, args->drives, false);
  offers->callback([&context, args] {
    // BACKUP may name the backup folder or its VirtualDJ folder, and backup_folder_of reduces both
    // to the backup folder. No home VirtualDJ folder is given to the drive choice.
    const auto found = drive_database_offers(backup_folder_of(args->backup), drive_choice(args->drives, {}).scan());
    if (context.json) {
      ordered_json list = ordered_json::array();
      for (const DriveDatabaseOffer& offer : found) list.push_back(offer_to_json(offer));
      print_json(list);
      return;
    }
    for (const DriveDatabaseOffer& offer : found) {
      // Text form: one line per drive with its folder and old location, then each path prefix with
      // its song count on an indented line.
      std::cout << displayable(offer.drive.folder) << '\t' << displayable(offer.drive.where()) << " -> "
                << (offer.attached ? displayable(offer.attached->where()) : std::string("nicht angeschlossen")) << '\n';
      for (const PrefixGroup& group : offer.prefixes.groups) {
        std::cout << "  " << displayable(group.prefix) << '\t' << group.songs << '\n';
      }
    }
  });
}

// The drive letter is written as null, not as an empty string, when the drive has none.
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
    // --no-drives is not added to this command, so the source is set and can be dereferenced.
    const MusicDriveScan scan = find_music_drives(*drive_choice(*args, std::nullopt).source);
    if (context.json) {
      print_json(scan_to_json(scan));
    } else {
      for (const MusicDrive& drive : scan.drives) {
        std::cout << displayable(path_text(drive.drive.root)) << '\t' << displayable(drive.drive.label) << '\t'
                  << displayable(drive.drive.id) << '\t' << drive.songs << '\n';
      }
      std::cout << displayable(music_drives_summary(scan)) << '\n';
    }
    // A drive that did not answer, or any note, turns a finished listing into EXIT_INCOMPLETE, so
    // scripts can tell a partial scan from a full one.
    context.exit_code = scan.not_answering.empty() && scan.notes.empty() ? EXIT_OK : EXIT_INCOMPLETE;
  });
  // The `database` subcommand must already be registered on app for `database drives` to be
  // attached here.
  if (CLI::App* database = app.get_subcommand("database")) add_database_drive_commands(*database, context);
}

}  // namespace deckhort::cli
