// database prefixes and database remap: moving VirtualDJ's track database to another computer,
// with the databases of the music drives a backup saved (`remap --drives`, and `remap-drives`
// for the drives alone).

#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli_common.h"
#include "commands_drives.h"
#include "deckhort/backups/backup_metadata.h"
#include "deckhort/backups/drive_move.h"
#include "deckhort/base/text.h"
#include "deckhort/track_database/database_move.h"
#include "deckhort/track_database/prefixes.h"
#include "virtualdj_check.h"

namespace deckhort::cli {

namespace {

namespace fs = std::filesystem;

// The run finished, but songs were left out because their new path was taken, or playlists (or
// their folders) could not be handled.
constexpr int EXIT_CONFLICTS = 4;

// One instance is shared by prefixes, remap and remap-drives, and each member is filled only by
// the options of the subcommand that was given. database holds DB for prefixes and remap, and the
// BACKUP folder for remap-drives.
struct DatabaseArgs {
  std::string database;
  std::vector<std::string> maps;
  std::string into;
  std::vector<std::string> playlists;
  bool prefer_backup = false;
  bool dry_run = false;
  bool check_exists = false;
  bool force = false;
  // The music drives' databases of the backup that holds `database`.
  bool drives = false;
  DriveArgs drive_args;                 // --drive-root
  std::vector<std::string> drive_maps;  // --drive-map FOLDER=OLD=NEW

  // Any one of the three switches turns on the drive move. For example, a single --drive-map
  // FOLDER=OLD=NEW without --drives is enough.
  bool with_drives() const { return drives || !drive_maps.empty() || !drive_args.roots.empty(); }
};

// Every style other than windows is named posix.
const char* style_name(PathStyle style) { return style == PathStyle::windows ? "windows" : "posix"; }

// In text form each group prints as tab-separated prefix, song count and style, without the
// separator. JSON adds the separator as a one-character string.
void print_prefixes(const CliContext& context, const PrefixListing& listing) {
  if (context.json) {
    ordered_json groups = ordered_json::array();
    for (const PrefixGroup& group : listing.groups) {
      groups.push_back(ordered_json{{"prefix", displayable(group.prefix)},
                                    {"songs", group.songs},
                                    {"style", style_name(group.style)},
                                    {"separator", std::string(1, group.separator)}});
    }
    print_json(ordered_json{
        {"songs", listing.songs}, {"without_local_path", listing.without_local_path}, {"prefixes", groups}});
    return;
  }
  for (const PrefixGroup& group : listing.groups) {
    std::cout << displayable(group.prefix) << '\t' << group.songs << '\t' << style_name(group.style) << '\n';
  }
  std::cout << listing.songs << " Songs, davon " << listing.without_local_path << " ohne lokalen Pfad\n";
}

// Only a refused track database becomes an ok false result with exit 1; any other exception leaves
// this function.
int run_prefixes(const CliContext& context, const std::string& database) {
  try {
    print_prefixes(context, list_prefixes(read_track_database(path_from_utf8(database))));
  } catch (const TrackDatabaseRefused& e) {
    return print_result(context, Result::failure(e.what()));
  }
  return EXIT_OK;
}

ordered_json counts_to_json(const TrackMoveCounts& c) {
  return ordered_json{{"songs", c.songs}, {"changed", c.changed},   {"unmatched", c.unmatched}, {"added", c.added},
                      {"kept", c.kept},   {"replaced", c.replaced}, {"conflicts", c.conflicts}};
}

// The rules with their counts, the counts, conflicts and what was written: for the home database
// and for each drive's.
void add_report(ordered_json& out, const std::vector<RemapRule>& given, const TrackMoveReport& report) {
  // report.counts.rules is read by the index of each given rule, so the report must hold one count
  // per rule, in the same order as `given`.
  ordered_json rules = ordered_json::array();
  for (std::size_t i = 0; i < given.size(); ++i) {
    ordered_json rule{{"old", displayable(given[i].old_prefix)},
                      {"new", displayable(given[i].new_prefix)},
                      {"matched", report.counts.rules[i].matched}};
    // "existing" appears only when existence was checked, so a missing key means "not counted"
    // rather than zero.
    if (report.counts.existence_checked) rule["existing"] = report.counts.rules[i].existing;
    rules.push_back(rule);
  }
  ordered_json conflicts = ordered_json::array();
  for (const TrackConflict& conflict : report.conflicts) {
    conflicts.push_back(ordered_json{{"path", displayable(conflict.path)},
                                     {"new_path", displayable(conflict.new_path)},
                                     {"kept_path", displayable(conflict.kept_path)}});
  }
  out["rules"] = rules;
  out["counts"] = counts_to_json(report.counts);
  out["conflicts"] = conflicts;
  out["merged"] = report.merged;
  out["written"] = report.written;
  // This is null when no backup copy of the database was made.
  out["database_bak"] = report.database_bak ? ordered_json(displayable(path_text(*report.database_bak))) : nullptr;
}

ordered_json report_to_json(const TrackMoveRequest& request, const TrackMoveOutcome& outcome) {
  // Building on result_to_json keeps ok, message and details first in the document. dry_run and
  // the report follow, and a playlists block appears only when playlist folders were given.
  ordered_json out = result_to_json(outcome.result);
  const TrackMoveReport& report = outcome.report;
  out["dry_run"] = request.dry_run;
  add_report(out, request.options.rules, report);
  if (!request.playlists.empty()) {
    ordered_json old_versions = ordered_json::array();
    for (const auto& copy : report.playlists.old_versions) old_versions.push_back(displayable(path_text(copy)));
    ordered_json failures = ordered_json::array();
    for (const PlaylistFailure& failure : report.playlists.failures) {
      failures.push_back(ordered_json{{"code", failure.code},
                                      {"path", displayable(path_text(failure.path))},
                                      {"message", displayable(failure.reason)}});
    }
    out["playlists"] = ordered_json{{"files", report.playlists.files},
                                    {"files_changed", report.playlists.files_changed},
                                    {"paths_changed", report.playlists.paths_changed},
                                    {"not_encodable", report.playlists.not_encodable},
                                    {"read_only", report.playlists.read_only},
                                    {"old_versions", old_versions},
                                    {"failures", failures}};
  }
  return out;
}

// not_reached breaks out to the final return, so any value outside the two named cases is also
// reported as "not_reached".
const char* state_name(DriveMoveState state) {
  switch (state) {
    case DriveMoveState::moved:
      return "moved";
    case DriveMoveState::failed:
      return "failed";
    case DriveMoveState::not_reached:
      break;
  }
  return "not_reached";
}

// "now" is null when the drive has no current location. The rules, counts and conflicts are added
// only when the drive's move produced a report.
ordered_json drive_to_json(const DriveMoved& moved) {
  ordered_json out{{"folder", displayable(moved.drive.folder)},
                   {"label", displayable(moved.drive.label)},
                   {"id", displayable(moved.drive.id)},
                   {"was", displayable(moved.drive.where())},
                   {"now", moved.now.empty() ? ordered_json(nullptr) : ordered_json(displayable(moved.now))},
                   {"state", state_name(moved.state)},
                   {"message", displayable(moved.message)}};
  if (moved.report) add_report(out, moved.rules, *moved.report);
  return out;
}

// Only conflicts count as songs left out; unmatched songs do not.
bool left_songs_out(const TrackMoveReport& report) { return report.counts.conflicts > 0; }

// The drive databases of the backup in `backup_dir`, each onto its drive by its rule.
DriveMoveOutcome move_drives(const DatabaseArgs& args, const fs::path& backup_dir) {
  // The drives get the same --prefer-backup, --dry-run and --check-exists choices as the home
  // database. Their rules come from the --drive-map texts, and drive_choice receives an empty
  // second argument.
  DriveDatabaseMove move;
  move.drives = drive_choice(args.drive_args, {});
  move.rules = drive_rules_from_text(args.drive_maps);
  move.backup_wins = args.prefer_backup;
  move.dry_run = args.dry_run;
  move.check_exists = args.check_exists;
  return move_drive_databases(backup_dir, move, stderr_log_line());
}

void add_drive_lines(Result& result, const DriveMoveOutcome& moved) {
  // ok can only turn false here: one failed drive fails the whole result, even after the home
  // database succeeded.
  result.ok = result.ok && moved.failed.empty();
  for (const DriveMoved& drive : moved.drives) {
    // Drive messages are joined with line feeds, with none in front when the message is still
    // empty. For example, "A" plus the drives "B" and "C" becomes "A\nB\nC".
    result.message += (result.message.empty() ? "" : "\n") + drive.message;
  }
  if (moved.drives.empty()) {
    result.message +=
        std::string(result.message.empty() ? "" : "\n") + "Das Backup enthält keine Datenbanken von Musik-Laufwerken.";
  }
  // Drives that were not reached are handed on in details; run_remap also counts them as left out.
  result.details.drives_not_reached = moved.not_reached;
}

// The backup folder that holds `database` (its `{stamp}_{host}/VirtualDJ/database.xml`), when
// it has a record: the drives are known only from there.
std::optional<fs::path> backup_holding(const fs::path& database) {
  // The folder is derived from the database's parent folder. A folder without a readable record
  // yields nullopt, because the drives are listed only in that record.
  const fs::path folder = backup_folder_of(path_text(database.parent_path()));
  if (!read_backup_folder(folder).metadata) return std::nullopt;
  return folder;
}

int run_remap(CliContext& context, const DatabaseArgs& args) {
  // VirtualDJ would write its own database over the rewritten or merged one when it quits.
  if (!args.dry_run && refused_while_virtualdj_runs(context, args.force)) {
    return context.exit_code;
  }
  TrackMoveRequest request;
  request.source = path_from_utf8(args.database);
  // A backup folder (or its VirtualDJ folder) stands for the database.xml it holds; any other
  // folder is refused as the file it is not.
  std::error_code ec;
  // The error code keeps a missing or unreadable path from throwing. Such a path is not a
  // directory and passes unchanged to move_track_database, which reports it.
  if (fs::is_directory(request.source, ec)) {
    const fs::path held = backup_folder_of(args.database) / "VirtualDJ" / "database.xml";
    if (fs::is_regular_file(held, ec)) request.source = held;
  }
  std::optional<fs::path> backup_dir;
  if (args.with_drives()) {
    // Checked before anything is written: a home database moved without the drives asked for
    // would leave the DJ halfway.
    drive_rules_from_text(args.drive_maps);
    // This runs after a backup folder given as DB has already been replaced by its database.xml,
    // so both forms find the same backup.
    backup_dir = backup_holding(request.source);
    if (!backup_dir) {
      return print_result(context, Result::failure(path_text(request.source) +
                                                   " liegt in keinem Backup-Ordner (deckhort-backup.json fehlt): "
                                                   "die Datenbanken der Musik-Laufwerke sind dort nicht zu finden."));
    }
  }
  // Without --into, no target is set.
  if (!args.into.empty()) request.target = path_from_utf8(args.into);
  // Each --map is split at its first '='. The validator only requires that an '=' is present, so
  // an empty old or new prefix gets through.
  for (const std::string& map : args.maps) request.options.rules.push_back(remap_rule_from_text(map));
  request.options.backup_wins = args.prefer_backup;
  request.options.check_exists = args.check_exists;
  for (const std::string& folder : args.playlists) request.playlists.push_back(path_from_utf8(folder));
  request.dry_run = args.dry_run;
  request.log_line = stderr_log_line();
  TrackMoveOutcome outcome = move_track_database(request);
  // A failed home move returns before any drive is touched, so the drives are never moved onto a
  // half-finished result.
  if (!outcome.result.ok) return print_result(context, outcome.result);
  // left_out collects everything that ends in exit 4: the home database's conflicts and playlist
  // failures, each drive's conflicts, and any drive not reached.
  bool left_out = left_songs_out(outcome.report) || !outcome.report.playlists.failures.empty();
  std::optional<DriveMoveOutcome> drives;
  if (backup_dir) {
    drives = move_drives(args, *backup_dir);
    add_drive_lines(outcome.result, *drives);
    for (const DriveMoved& drive : drives->drives)
      left_out = left_out || (drive.report && left_songs_out(*drive.report));
    left_out = left_out || !drives->not_reached.empty();
  }
  if (context.json) {
    ordered_json out = report_to_json(request, outcome);
    if (drives) {
      ordered_json list = ordered_json::array();
      for (const DriveMoved& drive : drives->drives) list.push_back(drive_to_json(drive));
      out["drives"] = list;
    }
    print_json(out);
  } else {
    std::cout << displayable(outcome.result.message) << '\n';
  }
  // add_drive_lines may have turned ok false because of a failed drive; that gives exit 1 and
  // takes precedence over 4.
  if (!outcome.result.ok) return EXIT_NOT_OK;
  return left_out ? EXIT_CONFLICTS : EXIT_OK;
}

// `remap-drives BACKUP`: the drives alone, for scripts written before `remap --drives`.
int run_remap_drives(CliContext& context, const DatabaseArgs& args) {
  // backup_folder_of turns the given folder, or its VirtualDJ subfolder, into the backup folder.
  // Going through print_result, a failed drive gives 1 and anything else 0, since neither stopped
  // nor stats is set here.
  if (!args.dry_run && refused_while_virtualdj_runs(context, args.force)) return context.exit_code;
  const DriveMoveOutcome moved = move_drives(args, backup_folder_of(args.database));
  Result result;
  add_drive_lines(result, moved);
  return print_result(context, result);
}

void add_drive_move_options(CLI::App& command, DatabaseArgs& args) {
  // Both remap and remap-drives register the same --drive-root and --drive-map options into the
  // shared args.
  add_drive_options(command, args.drive_args, false);
  command.add_option("--drive-map", args.drive_maps,
                     "Regel eines Musik-Laufwerks ORDNER=ALT=NEU (ORDNER unter drives/; ohne: die angebotene Regel "
                     "jedes Laufwerks)");
}

}  // namespace

void register_database_commands(CLI::App& app, CliContext& context) {
  // The one args object lives on through the shared pointer that each callback captures.
  auto args = std::make_shared<DatabaseArgs>();
  CLI::App* database =
      app.add_subcommand("database", "Track-Datenbank (database.xml) auf einen neuen Computer bringen");
  database->require_subcommand(1);

  CLI::App* prefixes = database->add_subcommand("prefixes", "Ordner der Songs mit Anzahl und Pfadstil ausgeben");
  prefixes->add_option("DB", args->database, "database.xml")->required();
  prefixes->callback([&context, args] { context.exit_code = run_prefixes(context, args->database); });

  CLI::App* remap = database->add_subcommand("remap", "Pfade der Songs (und Playlists) auf neue Ordner umstellen");
  remap
      ->add_option("DB", args->database,
                   "database.xml des Backups oder der Backup-Ordner (ohne --into: wird selbst umgeschrieben)")
      ->required();
  // The validator returns an error text when no '=' is found, and returns an empty string, meaning
  // accepted, otherwise.
  const CLI::Validator old_equals_new(
      [](std::string& text) { return text.find('=') == std::string::npos ? "erwartet ALT=NEU" : ""; }, "ALT=NEU");
  remap->add_option("--map", args->maps, "Regel ALT=NEU (mehrfach möglich; der längste passende Pfad gilt)")
      ->check(old_equals_new);
  remap->add_option("--into", args->into,
                    "database.xml des Ziels: hinein zusammenführen (fehlt sie, wird sie angelegt)");
  remap->add_flag("--prefer-backup", args->prefer_backup, "Songs in beiden: den Eintrag des Backups übernehmen");
  remap->add_option("--playlists", args->playlists,
                    "Ordner mit .m3u/.m3u8-Playlists, deren Pfade mit umgestellt werden (mehrfach möglich, "
                    "z. B. Playlists und History)");
  remap->add_flag("--dry-run", args->dry_run, "nur zählen, nichts schreiben");
  remap->add_flag("--check-exists", args->check_exists, "zählen, wie viele neue Pfade auf diesem Computer existieren");
  remap->add_flag("--drives", args->drives,
                  "auch die Datenbanken der Musik-Laufwerke des Backups auf ihre Laufwerke schreiben "
                  "(--drive-map und --drive-root schalten es ebenso ein)");
  add_drive_move_options(*remap, *args);
  add_force_flag(*remap, args->force);
  remap->callback([&context, args] { context.exit_code = run_remap(context, *args); });

  // remap-drives registers no --check-exists, so that flag stays false for its drives.
  CLI::App* remap_drives = database->add_subcommand(
      "remap-drives", "wie remap --drives, nur die Datenbanken der Musik-Laufwerke eines Backups");
  remap_drives
      ->add_option("BACKUP", args->database, "Backup-Ordner ({Zeitstempel}_{Rechner}) oder sein VirtualDJ-Ordner")
      ->required();
  add_drive_move_options(*remap_drives, *args);
  remap_drives->add_flag("--prefer-backup", args->prefer_backup, "Songs in beiden: den Eintrag des Backups übernehmen");
  remap_drives->add_flag("--dry-run", args->dry_run, "nur zählen, nichts schreiben");
  add_force_flag(*remap_drives, args->force);
  remap_drives->callback([&context, args] { context.exit_code = run_remap_drives(context, *args); });
}

}  // namespace deckhort::cli
