// `deckhort-cli offsite …`: copies of complete backups in a restic repository. The password is
// never an argument here: restic reads RESTIC_PASSWORD_FILE or RESTIC_PASSWORD_COMMAND (or
// RESTIC_PASSWORD) from the environment it inherits.

#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "cli_common.h"
#include "german_help.h"
#include "deckhort/base/size_text.h"
#include "deckhort/base/text.h"
#include "deckhort/offsite/offsite.h"

namespace deckhort::cli {

namespace {

using offsite::OffsiteOptions;
using offsite::OffsiteSnapshot;
using offsite::Repository;

// Log lines, the stop signals and, on a terminal, restic's progress as the copy runs show it.
OffsiteOptions offsite_options() {
  // Wires up the `offsite` commands, which store copies of complete backups in a restic repository
  // and also list, restore, forget and check them. Each command owns a Repository through a
  // shared_ptr, whose location comes from the required --repo. Its callback passes that repository
  // to the matching offsite library call, together with options built here from the terminal copy
  // options. snapshots and forget map ok to EXIT_OK and failure to EXIT_NOT_OK. The other commands
  // leave the code to print_result, except that backup in JSON mode also reports a stopped upload
  // as EXIT_INCOMPLETE.
  const CopyOptions copy = stderr_copy_options();
  OffsiteOptions options;
  options.log_line = copy.log_line;
  options.stop_requested = copy.stop_requested;
  // Progress is wired up only when the copy options carry a byte progress bar.
  if (copy.progress_bytes) {
    options.progress = [bar = copy.progress_bytes](const offsite::UploadProgress& progress) {
      // restic's fraction becomes a step out of 1000, capped at 1000: 0.4567 gives step 456, and
      // 1.0 or more gives 1000.
      constexpr std::int64_t steps = 1000;
      const auto step = static_cast<std::int64_t>(progress.fraction * steps);
      bar(std::min(step, steps), steps, {}, progress.bytes_done, progress.bytes_total);
    };
  }
  return options;
}

// "bytes" is null when the snapshot carries no size.
ordered_json snapshot_to_json(const OffsiteSnapshot& snapshot) {
  return ordered_json{{"id", snapshot.id},
                      {"short_id", snapshot.short_id},
                      {"time", snapshot.time},
                      {"backup", displayable(snapshot.backup_name)},
                      {"stamp", displayable(snapshot.stamp)},
                      {"host", displayable(snapshot.host)},
                      {"kind", displayable(snapshot.kind)},
                      {"bytes", snapshot.bytes ? ordered_json(*snapshot.bytes) : ordered_json(nullptr)}};
}

ordered_json snapshots_to_json(const std::vector<OffsiteSnapshot>& snapshots) {
  ordered_json list = ordered_json::array();
  for (const OffsiteSnapshot& snapshot : snapshots) list.push_back(snapshot_to_json(snapshot));
  return list;
}

void print_snapshot_line(const std::string& prefix, const OffsiteSnapshot& snapshot) {
  // A snapshot without a size prints "?" in place of the formatted byte count.
  std::cout << prefix << snapshot.short_id << "  " << displayable(snapshot.stamp) << "  " << displayable(snapshot.host)
            << "  " << displayable(snapshot.kind) << "  " << (snapshot.bytes ? format_bytes(*snapshot.bytes) : "?")
            << '\n';
}

// Every offsite command names its repository.
CLI::App* add_command(CLI::App& offsite, const char* name, const char* description,
                      std::shared_ptr<Repository> repository) {
  auto* command = offsite.add_subcommand(name, description);
  // Each command gets its own Repository, filled from --repo. CLI11 requires --repo before any
  // callback runs.
  command->add_option("--repo", repository->location, "restic-Repository (Ordner, sftp:…, s3:…, rest:…, rclone:…)")
      ->required();
  return command;
}

void add_init(CLI::App& offsite, CliContext& context) {
  auto repository = std::make_shared<Repository>();
  add_command(offsite, "init", "Repository anlegen (restic init)", repository)->callback([&context, repository] {
    context.exit_code = print_result(context, offsite::init_repository(*repository, offsite_options()));
  });
}

void add_backup(CLI::App& offsite, CliContext& context) {
  auto repository = std::make_shared<Repository>();
  auto folder = std::make_shared<std::string>();
  auto* command = add_command(offsite, "backup", "Ein vollständiges Backup ins Repository auslagern", repository);
  command->add_option("BACKUP_DIR", *folder, "Backup-Ordner ({Zeitstempel}_{Rechner})")->required();
  command->callback([&context, repository, folder] {
    const offsite::UploadResult upload =
        offsite::upload_backup(*repository, path_from_utf8(*folder), offsite_options());
    if (context.json) {
      ordered_json document = result_to_json(upload.result);
      // An empty snapshot id is written as null rather than as an empty string.
      document["snapshot_id"] = upload.snapshot_id.empty() ? ordered_json(nullptr) : ordered_json(upload.snapshot_id);
      document["bytes_added"] = upload.bytes_added;
      print_json(document);
      // In JSON mode the exit code is chosen here. A stopped upload gives EXIT_INCOMPLETE before
      // ok is looked at, then ok gives EXIT_OK, and anything else gives EXIT_NOT_OK.
      context.exit_code = upload.result.details.stopped.value_or(false) ? EXIT_INCOMPLETE
                          : upload.result.ok                            ? EXIT_OK
                                                                        : EXIT_NOT_OK;
      return;
    }
    // Text mode leaves the exit code to print_result.
    context.exit_code = print_result(context, upload.result);
  });
}

void add_snapshots(CLI::App& offsite, CliContext& context) {
  auto repository = std::make_shared<Repository>();
  add_command(offsite, "snapshots", "Ausgelagerte Backups auflisten", repository)->callback([&context, repository] {
    const offsite::SnapshotList list = offsite::list_snapshots(*repository, offsite_options());
    if (context.json) {
      print_json(ordered_json{
          {"ok", list.ok}, {"message", displayable(list.message)}, {"snapshots", snapshots_to_json(list.snapshots)}});
    } else {
      for (const OffsiteSnapshot& snapshot : list.snapshots) print_snapshot_line("", snapshot);
      // The list's message is printed after the snapshot lines, also when listing failed.
      std::cout << displayable(list.message) << '\n';
    }
    context.exit_code = list.ok ? EXIT_OK : EXIT_NOT_OK;
  });
}

void add_restore(CLI::App& offsite, CliContext& context) {
  auto repository = std::make_shared<Repository>();
  auto id = std::make_shared<std::string>();
  auto root = std::make_shared<std::string>();
  auto* command =
      add_command(offsite, "restore", "Ausgelagertes Backup als neuen Backup-Ordner zurückholen", repository);
  command->add_option("SNAPSHOT_ID", *id, "Snapshot (ID oder ihr Anfang)")->required();
  command->add_option("BACKUPS_ROOT", *root, "Ordner mit den Backups")->required();
  command->callback([&context, repository, id, root] {
    context.exit_code =
        print_result(context, offsite::restore_snapshot(*repository, *id, path_from_utf8(*root), offsite_options()));
  });
}

void add_forget(CLI::App& offsite, CliContext& context) {
  auto repository = std::make_shared<Repository>();
  auto rules = std::make_shared<offsite::KeepRules>();
  auto apply = std::make_shared<bool>(false);
  auto* command = add_command(
      offsite, "forget", "Alte ausgelagerte Backups nach Regeln entfernen (ohne --apply nur anzeigen)", repository);
  // --keep-last is required, and all three counts must be whole numbers of zero or more. The daily
  // and weekly counts are optional.
  command->add_option("--keep-last", rules->keep_last, "die N neuesten jedes Rechners behalten")
      ->required()
      ->check(non_negative_whole_number());
  command->add_option("--keep-daily", rules->keep_daily, "von jedem der D letzten Tage das neueste behalten")
      ->check(non_negative_whole_number());
  command->add_option("--keep-weekly", rules->keep_weekly, "von jeder der W letzten Wochen das neueste behalten")
      ->check(non_negative_whole_number());
  command->add_flag("--apply", *apply, "wirklich entfernen");
  command->callback([&context, repository, rules, apply] {
    // Without --apply, apply is false. The kept and removed lists are printed either way, labelled
    // behalten and entfernen in text mode.
    const offsite::ForgetResult result = offsite::forget_snapshots(*repository, *rules, *apply, offsite_options());
    if (context.json) {
      print_json(ordered_json{{"ok", result.ok},
                              {"applied", result.applied},
                              {"message", displayable(result.message)},
                              {"kept", snapshots_to_json(result.kept)},
                              {"removed", snapshots_to_json(result.removed)}});
    } else {
      for (const OffsiteSnapshot& snapshot : result.kept) print_snapshot_line("behalten  ", snapshot);
      for (const OffsiteSnapshot& snapshot : result.removed) print_snapshot_line("entfernen ", snapshot);
      std::cout << displayable(result.message) << '\n';
    }
    context.exit_code = result.ok ? EXIT_OK : EXIT_NOT_OK;
  });
}

// "10%", "2.5 %" or "10".
double percent_from_text(std::string text) {
  while (!text.empty() && (text.back() == '%' || text.back() == ' ')) text.pop_back();
  // Trailing '%' and spaces have been stripped, so "2.5 %" becomes "2.5" and "10%" becomes "10".
  std::size_t used = 0;
  double value = 0;
  try {
    // std::stod throws on text with no number, including an empty string after stripping, and that
    // case is turned into used = 0.
    value = std::stod(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  // The whole remaining text must be the number: "10x" parses 2 of its 3 characters and is
  // rejected, and so is a bare "%".
  if (used == 0 || used != text.size())
    throw CLI::ValidationError("--read-data-subset", "Prozentwert erwartet, z. B. 10%");
  return value;
}

void add_check(CLI::App& offsite, CliContext& context) {
  auto repository = std::make_shared<Repository>();
  auto percent = std::make_shared<std::string>();
  auto* command = add_command(offsite, "check", "Repository prüfen (restic check)", repository);
  // The value is kept as text so it can carry a '%', and it is converted only in the callback.
  auto* subset = command->add_option("--read-data-subset", *percent, "auch diesen Anteil der Daten lesen, z. B. 10%");
  command->callback([&context, repository, percent, subset] {
    std::optional<double> share;
    // Without --read-data-subset, share stays empty. A given value is passed as the number
    // written, so "10%" gives 10, and a bad value throws CLI::ValidationError from the callback.
    if (subset->count() > 0) share = percent_from_text(*percent);
    context.exit_code = print_result(context, offsite::check_repository(*repository, share, offsite_options()));
  });
}

}  // namespace

void register_offsite_commands(CLI::App& app, CliContext& context) {
  auto* offsite = app.add_subcommand("offsite", "Backups verschlüsselt in ein restic-Repository auslagern");
  // Exactly one offsite subcommand must be given.
  offsite->require_subcommand(1);
  // The footer names the environment variables restic reads for the password, since no command
  // here takes one as an argument.
  offsite->footer("Das Passwort liest restic aus RESTIC_PASSWORD_FILE oder RESTIC_PASSWORD_COMMAND.");
  add_init(*offsite, context);
  add_backup(*offsite, context);
  add_snapshots(*offsite, context);
  add_restore(*offsite, context);
  add_forget(*offsite, context);
  add_check(*offsite, context);
}

}  // namespace deckhort::cli
