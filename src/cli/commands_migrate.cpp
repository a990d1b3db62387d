// migrate: the whole migration from a backup onto a VirtualDJ folder, as the window runs it.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli_common.h"
#include "commands_drives.h"
#include "deckhort/backups/migration.h"
#include "deckhort/base/text.h"
#include "virtualdj_check.h"

namespace deckhort::cli {

namespace {

namespace fs = std::filesystem;

// Runs the `migrate` command, a whole migration from a backup onto a VirtualDJ folder in one call.
// Options are parsed into one shared MigrateArgs. The callback hands it to run_migrate, which
// checks for VirtualDJ, builds a MigrationRequest through migration_request, checks that both
// folders exist and calls run_migration. The request decides which steps run: a full backup of the
// target unless disabled, the chosen folders, settings keys, and database.xml together with the
// music drives' databases.
struct MigrateArgs {
  std::string backup;
  std::string target;
  std::vector<std::string> folders;
  std::vector<std::string> keys;
  std::vector<std::string> maps;
  bool no_database = false;
  bool prefer_backup = false;
  bool no_target_backup = false;
  std::string backups_root;
  bool overwrite = false;
  bool force = false;
  DriveArgs drives;
  std::vector<std::string> drive_maps;  // FOLDER=OLD=NEW
};

// The backup folder `{stamp}_{host}` or its VirtualDJ folder: both name the same backup.
fs::path backup_vdj_folder(const fs::path& given) {
  // This looks for a VirtualDJ folder inside the given path, so "D:/Backups/S_H" becomes
  // "D:/Backups/S_H/VirtualDJ". A path that already names that folder has no such child and is
  // kept.
  std::error_code ec;
  const fs::path inside = given / "VirtualDJ";
  return fs::is_directory(inside, ec) ? inside : given;
}

MigrationRequest migration_request(const MigrateArgs& args) {
  MigrationRequest request;
  request.backup_vdj_folder = backup_vdj_folder(path_from_utf8(args.backup));
  request.target_vdj_folder = path_from_utf8(args.target);
  request.folders = args.folders;
  request.overwrite = args.overwrite;
  // --no-target-backup leaves target_backup_root unset. Otherwise it defaults to two levels above
  // the absolute VirtualDJ folder, so "D:/Backups/S_H/VirtualDJ" gives "D:/Backups".
  if (!args.no_target_backup) {
    // Beside the backup it comes from, unless told otherwise: where the window keeps them too.
    request.target_backup_root = args.backups_root.empty()
                                     ? fs::absolute(request.backup_vdj_folder).parent_path().parent_path()
                                     : path_from_utf8(args.backups_root);
  }
  // The keys are copied into the lambda, so the request does not depend on args. Without --keys,
  // settings_keys stays unset.
  if (!args.keys.empty()) request.settings_keys = [keys = args.keys] { return std::optional(keys); };
  // The music drives' databases move only together with database.xml: --no-database drops them
  // too, and so does --no-drives.
  if (!args.no_database) {
    DatabaseMoveChoice database;
    for (const std::string& map : args.maps) database.rules.push_back(remap_rule_from_text(map));
    database.backup_wins = args.prefer_backup;
    request.database = std::move(database);
    if (!args.drives.no_drives) {
      DriveDatabaseMove drive_move;
      drive_move.drives = drive_choice(args.drives, request.target_vdj_folder);
      // A malformed --drive-map throws CLI::ValidationError here, before either folder is checked
      // or touched.
      drive_move.rules = drive_rules_from_text(args.drive_maps);
      drive_move.backup_wins = args.prefer_backup;
      request.drive_databases = std::move(drive_move);
    }
  }
  // The drive choice for the target backup is set whether or not databases move. With --no-drives
  // it is the default-constructed choice.
  request.target_backup_drives = drive_choice(args.drives, request.target_vdj_folder);
  return request;
}

int run_migrate(CliContext& context, const MigrateArgs& args) {
  // When refused_while_virtualdj_runs refuses, it has already set the exit code, so that code is
  // returned.
  if (refused_while_virtualdj_runs(context, args.force)) return context.exit_code;
  const MigrationRequest request = migration_request(args);
  std::error_code ec;
  // The folders are checked only after the request is built, so the backup path checked here is
  // the resolved VirtualDJ folder.
  if (!fs::is_directory(request.backup_vdj_folder, ec)) {
    return print_result(context, Result::failure("Backup-Ordner fehlt: " + path_text(request.backup_vdj_folder)));
  }
  if (!fs::is_directory(request.target_vdj_folder, ec)) {
    return print_result(context, Result::failure("Ziel-Ordner fehlt: " + path_text(request.target_vdj_folder)));
  }
  const MigrationOutcome outcome = run_migration(request, stderr_copy_options());
  // A failed result keeps print_result's code. Only an otherwise successful run with failed steps
  // becomes EXIT_INCOMPLETE.
  const int code = print_result(context, outcome.result);
  // Every step ran, but one of them could not do its part.
  return code == EXIT_OK && !outcome.failed_steps.empty() ? EXIT_INCOMPLETE : code;
}

}  // namespace

void register_migrate_command(CLI::App& app, CliContext& context) {
  auto args = std::make_shared<MigrateArgs>();
  CLI::App* migrate = app.add_subcommand(
      "migrate", "Ganze Migration wie im Fenster: Ziel-Sicherung, Ordner, settings.xml, database.xml");
  migrate->add_option("BACKUP", args->backup, "Backup-Ordner ({Zeitstempel}_{Rechner}) oder sein VirtualDJ-Ordner")
      ->required();
  migrate->add_option("TARGET", args->target, "Ziel-VirtualDJ-Ordner")->required();
  migrate->add_option("--folders", args->folders, "Unterordner, die kopiert werden (ohne: keine)");
  migrate->add_option("--keys", args->keys, "settings.xml-Keys von Hand (ohne: automatische Auswahl)");
  // --database-map and --prefer-backup exclude --no-database, because both only shape the database
  // move.
  auto* no_database = migrate->add_flag("--no-database", args->no_database, "database.xml nicht übertragen");
  migrate->add_option("--database-map", args->maps, "Pfad-Regel ALT=NEU für database.xml und Playlists (mehrfach)")
      ->excludes(no_database);
  migrate
      ->add_flag("--prefer-backup", args->prefer_backup,
                 "Songs in beiden Datenbanken: den Eintrag des Backups übernehmen")
      ->excludes(no_database);
  auto* no_target_backup =
      migrate->add_flag("--no-target-backup", args->no_target_backup, "keine Ziel-Vollsicherung vorher");
  migrate
      ->add_option("--backups-root", args->backups_root,
                   "Ordner für die Ziel-Vollsicherung (ohne: der Ordner, der das Backup enthält)")
      ->excludes(no_target_backup);
  migrate->add_flag("--overwrite", args->overwrite,
                    "vorhandene Dateien in den Ordnern ersetzen (ohne: nur fehlende hinzufügen)");
  // Passing true adds --no-drives, which excludes --drive-root.
  add_drive_options(*migrate, args->drives, true);
  migrate->add_option("--drive-map", args->drive_maps,
                      "Pfad-Regel eines Musik-Laufwerks ORDNER=ALT=NEU (ORDNER unter drives/; ohne: die angebotene)");
  add_force_flag(*migrate, args->force);
  // run_migrate's return value always becomes the exit code, including after a refusal.
  migrate->callback([&context, args] { context.exit_code = run_migrate(context, *args); });
}

}  // namespace deckhort::cli
