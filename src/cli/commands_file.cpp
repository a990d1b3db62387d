// The file commands of deckhort-cli: backup, restore, migrate-folders, size, templates.

#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli_common.h"
#include "commands_drives.h"
#include "deckhort/backups/backup.h"
#include "deckhort/backups/backup_metadata.h"
#include "deckhort/backups/migrate.h"
#include "deckhort/backups/restore.h"
#include "deckhort/backups/templates.h"
#include "deckhort/base/size_text.h"
#include "deckhort/base/text.h"
#include "deckhort/copy/folder_size.h"
#include "virtualdj_check.h"

namespace deckhort::cli {

namespace {

namespace fs = std::filesystem;

// Registers the file commands backup, restore, migrate-folders, size and templates, and runs each
// one from its CLI11 callback. Each command binds its options into values held by shared_ptr. The
// callback captures these, so they outlive registration and hold the parsed input when it runs.
// Callbacks convert the strings to paths, check what must exist or be allowed, call the library
// operation and pass its Result to print_result, whose return value becomes context.exit_code.
// Restore and migrate-folders refuse while VirtualDJ runs unless --force is given, and restore
// also refuses an incomplete backup.
void add_backup(CLI::App& app, CliContext& context) {
  auto* command = app.add_subcommand("backup", "Vollständiges Backup eines VirtualDJ-Ordners anlegen");
  auto src = std::make_shared<std::string>();
  auto root = std::make_shared<std::string>();
  command->add_option("SRC", *src, "zu sichernder VirtualDJ-Ordner")->required();
  command->add_option("BACKUPS_ROOT", *root, "Ordner, in dem das Backup angelegt wird")->required();
  auto linking = std::make_shared<BackupLinking>();
  auto link_dest = std::make_shared<std::string>();
  auto link_previous = std::make_shared<bool>(false);
  auto* link_previous_flag =
      command->add_flag("--link-previous", *link_previous, "unveränderte Dateien mit dem letzten Backup verknüpfen");
  // --link-previous and --link-dest exclude each other, so at most one link mode is set below.
  // With neither, linking keeps its default mode.
  command->add_option("--link-dest", *link_dest, "unveränderte Dateien mit diesem Backup verknüpfen")
      ->excludes(link_previous_flag);
  // --verify writes straight into the shared BackupLinking, while the mode is only set in the
  // callback from the two link options.
  command->add_flag("--verify", linking->verify, "jede Kopie zurücklesen und mit der Quelle vergleichen");
  auto drives = std::make_shared<DriveArgs>();
  // Passing true adds --no-drives, which excludes --drive-root.
  add_drive_options(*command, *drives, true);
  command->callback([&context, src, root, linking, link_dest, link_previous, drives] {
    note_when_virtualdj_runs();
    if (*link_previous) linking->mode = BackupLinking::Mode::link_previous;
    if (!link_dest->empty()) {
      linking->mode = BackupLinking::Mode::link_dest;
      linking->link_dest = path_from_utf8(*link_dest);
    }
    // The library backs up whatever it is given; a scheduled backup of a folder that is gone
    // (a renamed drive, a typo) must fail instead of saving an empty backup as a success.
    const fs::path source = path_from_utf8(*src);
    std::error_code ec;
    // The error_code overload keeps a missing or unreadable path from throwing. Either way the
    // source counts as missing.
    if (!fs::is_directory(source, ec)) {
      context.exit_code = print_result(context, Result::failure("Quell-Ordner fehlt: " + path_text(source)));
      return;
    }
    // The source folder also serves as the home VirtualDJ folder for the drive choice.
    const Result result =
        make_full_backup(source, path_from_utf8(*root), stderr_copy_options(), BackupKind::backup, *linking,
                         drive_choice(*drives, source));
    context.exit_code = print_result(context, result);
  });
}

// A backup whose run was stopped or never ended lacks files, and a restore from it would mix
// its older copies with the target's newer ones: as the window asks first, the command refuses
// unless --force is given. `backup_vdj` is the backup's VirtualDJ folder; its record lies beside.
bool refused_as_incomplete(CliContext& context, const fs::path& backup_vdj, bool force) {
  // A trailing separator leaves an empty filename, so "D:/B/S_H/VirtualDJ/" is taken as
  // "D:/B/S_H/VirtualDJ". The backup record is then read from its parent, "D:/B/S_H".
  const fs::path folder = backup_vdj.has_filename() ? backup_vdj : backup_vdj.parent_path();
  std::error_code ec;
  // A missing folder is the restore's own refusal.
  if (force || !fs::is_directory(folder, ec) || read_backup_folder(folder.parent_path()).complete()) return false;
  // This sets the failing exit code itself and returns true, so the caller only has to return.
  context.exit_code = print_result(
      context, Result::failure("Backup unvollständig: sein Lauf wurde abgebrochen oder ist nicht fertig geworden (" +
                               path_text(folder.parent_path()) +
                               "). Bitte ein vollständiges Backup wählen oder --force angeben."));
  return true;
}

void add_restore(CLI::App& app, CliContext& context) {
  auto* command = app.add_subcommand("restore", "Backup über einen VirtualDJ-Ordner zurückspielen (löscht nichts)");
  auto backup = std::make_shared<std::string>();
  auto target = std::make_shared<std::string>();
  auto no_snapshot = std::make_shared<bool>(false);
  auto snapshot_root = std::make_shared<std::string>();
  command->add_option("BACKUP_VDJ", *backup, "VirtualDJ-Ordner im Backup")->required();
  command->add_option("TARGET", *target, "Ziel-VirtualDJ-Ordner")->required();
  command->add_flag("--no-snapshot", *no_snapshot, "kein Snapshot des Ziels vorher");
  auto* root_option = command->add_option("--snapshot-root", *snapshot_root, "Ordner für den Snapshot des Ziels");
  auto force = std::make_shared<bool>(false);
  add_force_flag(*command, *force);
  // This replaces the description set by add_force_flag, which requires that option to be named
  // --force. Here --force also overrides the incomplete-backup refusal.
  command->get_option("--force")->description(
      "auch fortfahren, wenn VirtualDJ läuft oder das Backup unvollständig ist");
  auto drives = std::make_shared<DriveArgs>();
  // Passing false leaves out the shared --no-drives. It is added below with a restore-specific
  // description and without excluding --drive-root.
  add_drive_options(*command, *drives, false);
  auto drive_folders = std::make_shared<std::vector<std::string>>();
  command->add_option("--drive", *drive_folders,
                      "nur dieses Musik-Laufwerk des Backups zurückspielen (Ordner unter drives/, mehrfach möglich)");
  command->add_flag("--no-drives", drives->no_drives, "die Musik-Laufwerke nicht zurückspielen");
  command->callback([&context, backup, target, no_snapshot, snapshot_root, root_option, force, drives,
                     drive_folders] {
    // The VirtualDJ check comes first, so a running VirtualDJ is reported even when the backup is
    // also incomplete.
    if (refused_while_virtualdj_runs(context, *force)) return;
    if (refused_as_incomplete(context, path_from_utf8(*backup), *force)) return;
    RestoreRequest request;
    request.backup_vdj_folder = path_from_utf8(*backup);
    request.target_vdj_folder = path_from_utf8(*target);
    request.make_target_snapshot = !*no_snapshot;
    // snapshot_root is set only when --snapshot-root appeared on the command line; otherwise the
    // request keeps its own default.
    if (root_option->count() > 0) request.snapshot_root = path_from_utf8(*snapshot_root);
    // The target folder is the home VirtualDJ folder for the drive choice. The folder list starts
    // unset and is filled only when --drive was given.
    DriveRestoreChoice drive_restore{drive_choice(*drives, request.target_vdj_folder), std::nullopt};
    if (!drive_folders->empty()) drive_restore.folders = *drive_folders;
    context.exit_code =
        print_result(context, restore_full_backup(request, stderr_copy_options(), {}, drive_restore));
  });
}

void add_migrate_folders(CLI::App& app, CliContext& context) {
  auto* command = app.add_subcommand("migrate-folders", "Unterordner eines Backups in einen VirtualDJ-Ordner kopieren");
  auto backup = std::make_shared<std::string>();
  auto target = std::make_shared<std::string>();
  auto add_only = std::make_shared<bool>(false);
  auto folders = std::make_shared<std::vector<std::string>>();
  command->add_option("BACKUP_VDJ", *backup, "VirtualDJ-Ordner im Backup")->required();
  command->add_option("TARGET", *target, "Ziel-VirtualDJ-Ordner")->required();
  command->add_flag("--add-only", *add_only, "nur fehlende Dateien hinzufügen, nichts ersetzen");
  // FOLDER keeps the order given and is passed on unchanged as selected_folders. If none is given,
  // the list stays empty.
  command->add_option("FOLDER", *folders, "Namen der Unterordner, in dieser Reihenfolge");
  auto force = std::make_shared<bool>(false);
  add_force_flag(*command, *force);
  command->callback([&context, backup, target, add_only, folders, force] {
    if (refused_while_virtualdj_runs(context, *force)) return;
    FolderMigrationRequest request;
    request.backup_vdj_folder = path_from_utf8(*backup);
    request.target_vdj_folder = path_from_utf8(*target);
    request.selected_folders = *folders;
    // Replacing existing files is the default; --add-only turns it off.
    request.overwrite = !*add_only;
    context.exit_code = print_result(context, migrate_folders(request, stderr_copy_options()));
  });
}

void add_size(CLI::App& app, CliContext& context) {
  auto* command = app.add_subcommand("size", "Gesamtgröße der Dateien eines Ordners");
  auto dir = std::make_shared<std::string>();
  command->add_option("DIR", *dir, "Ordner")->required();
  command->callback([&context, dir] {
    // A typo in a script must not read as an empty VirtualDJ folder.
    const fs::path folder = path_from_utf8(*dir);
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
      context.exit_code = print_result(context, Result::failure("Ordner fehlt: " + path_text(folder)));
      return;
    }
    // The size is printed both in bytes and as format_bytes text. On success this command does not
    // set context.exit_code.
    const std::int64_t bytes = get_folder_size(folder);
    if (context.json) {
      print_json(ordered_json{{"bytes", bytes}, {"text", format_bytes(bytes)}});
    } else {
      std::cout << format_bytes(bytes) << " (" << bytes << " Bytes)\n";
    }
  });
}

// settings_selection is written as it is, without passing through displayable like the text
// fields.
ordered_json template_to_json(const MigrationTemplate& tpl) {
  ordered_json include = ordered_json::array();
  for (const auto& folder : tpl.include_folders) include.push_back(displayable(folder));
  ordered_json exclude = ordered_json::array();
  for (const auto& folder : tpl.exclude_folders) exclude.push_back(displayable(folder));
  return ordered_json{{"name", displayable(tpl.name)},
                      {"folder_mode", displayable(tpl.folder_mode)},
                      {"include_folders", include},
                      {"exclude_folders", exclude},
                      {"settings_selection", tpl.settings_selection}};
}

void add_templates(CLI::App& app, CliContext& context) {
  auto* group = app.add_subcommand("templates", "Migrationsvorlagen auflisten oder speichern");
  // CLI11 then demands exactly one of list or save.
  group->require_subcommand(1);

  auto* list = group->add_subcommand("list", "alle Vorlagen eines Ordners");
  auto list_dir = std::make_shared<std::string>();
  list->add_option("DIR", *list_dir, "Vorlagen-Ordner")->required();
  list->callback([&context, list_dir] {
    const TemplateListing listing = load_templates(path_from_utf8(*list_dir));
    // A failed listing prints its Result and sets the exit code, and no templates are printed.
    if (!listing.result.ok) {
      context.exit_code = print_result(context, listing.result);
      return;
    }
    if (context.json) {
      ordered_json array = ordered_json::array();
      for (const auto& tpl : listing.templates) array.push_back(template_to_json(tpl));
      print_json(array);
      return;
    }
    for (const auto& tpl : listing.templates)
      std::cout << displayable(tpl.name) << " (" << displayable(tpl.folder_mode) << ")\n";
  });

  auto* save = group->add_subcommand("save", "eine Vorlage speichern");
  auto save_dir = std::make_shared<std::string>();
  // --name, --mode, --include and --exclude write straight into one shared MigrationTemplate,
  // which is saved as filled.
  auto tpl = std::make_shared<MigrationTemplate>();
  save->add_option("DIR", *save_dir, "Vorlagen-Ordner")->required();
  save->add_option("--name", tpl->name, "Name der Vorlage")->required();
  // --mode falls back to "recommended" when it is not given.
  save->add_option("--mode", tpl->folder_mode, "Ordner-Modus")->default_val("recommended");
  save->add_option("--include", tpl->include_folders, "einzuschließender Ordner (mehrfach möglich)");
  save->add_option("--exclude", tpl->exclude_folders, "auszuschließender Ordner (mehrfach möglich)");
  save->callback([&context, save_dir, tpl] {
    const TemplateSaveOutcome saved = save_template(path_from_utf8(*save_dir), *tpl);
    // A failed save only prints its Result. On success the written file's path is printed, as JSON
    // under "path" or as a plain line.
    if (!saved.result.ok) {
      context.exit_code = print_result(context, saved.result);
    } else if (context.json) {
      print_json(ordered_json{{"path", displayable(path_text(saved.file))}});
    } else {
      std::cout << displayable(path_text(saved.file)) << '\n';
    }
  });
}

}  // namespace

void register_file_commands(CLI::App& app, CliContext& context) {
  add_backup(app, context);
  add_restore(app, context);
  add_migrate_folders(app, context);
  add_size(app, context);
  add_templates(app, context);
}

}  // namespace deckhort::cli
