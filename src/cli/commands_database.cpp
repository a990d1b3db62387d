// database prefixes and database remap: moving VirtualDJ's track database to another computer.

#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli_common.h"
#include "deckhort/base/text.h"
#include "deckhort/track_database/database_move.h"
#include "deckhort/track_database/prefixes.h"
#include "virtualdj_check.h"

namespace deckhort::cli {

namespace {

// The run finished, but songs were left out because their new path was taken, or playlists (or
// their folders) could not be handled.
constexpr int EXIT_CONFLICTS = 4;

struct DatabaseArgs {
  std::string database;
  std::vector<std::string> maps;
  std::string into;
  std::vector<std::string> playlists;
  bool prefer_backup = false;
  bool dry_run = false;
  bool check_exists = false;
  bool force = false;
};

const char* style_name(PathStyle style) { return style == PathStyle::windows ? "windows" : "posix"; }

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

int run_prefixes(const CliContext& context, const std::string& database) {
  try {
    print_prefixes(context, list_prefixes(read_track_database(path_from_utf8(database))));
  } catch (const TrackDatabaseRefused& e) {
    return print_result(context, Result::failure(e.what()));
  }
  return EXIT_OK;
}

ordered_json report_to_json(const TrackMoveRequest& request, const TrackMoveOutcome& outcome) {
  ordered_json out = result_to_json(outcome.result);
  const TrackMoveReport& report = outcome.report;
  ordered_json rules = ordered_json::array();
  for (std::size_t i = 0; i < request.options.rules.size(); ++i) {
    ordered_json rule{{"old", displayable(request.options.rules[i].old_prefix)},
                      {"new", displayable(request.options.rules[i].new_prefix)},
                      {"matched", report.counts.rules[i].matched}};
    if (report.counts.existence_checked) rule["existing"] = report.counts.rules[i].existing;
    rules.push_back(rule);
  }
  const TrackMoveCounts& c = report.counts;
  ordered_json conflicts = ordered_json::array();
  for (const TrackConflict& conflict : report.conflicts) {
    conflicts.push_back(ordered_json{{"path", displayable(conflict.path)},
                                     {"new_path", displayable(conflict.new_path)},
                                     {"kept_path", displayable(conflict.kept_path)}});
  }
  out["dry_run"] = request.dry_run;
  out["rules"] = rules;
  out["counts"] =
      ordered_json{{"songs", c.songs}, {"changed", c.changed},   {"unmatched", c.unmatched}, {"added", c.added},
                   {"kept", c.kept},   {"replaced", c.replaced}, {"conflicts", c.conflicts}};
  out["conflicts"] = conflicts;
  out["merged"] = report.merged;
  out["written"] = report.written;
  out["database_bak"] = report.database_bak ? ordered_json(displayable(path_text(*report.database_bak))) : nullptr;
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

int run_remap(CliContext& context, const DatabaseArgs& args) {
  // VirtualDJ would write its own database over the rewritten or merged one when it quits.
  if (!args.dry_run && refused_while_virtualdj_runs(context, args.force)) {
    return context.exit_code;
  }
  TrackMoveRequest request;
  request.source = path_from_utf8(args.database);
  if (!args.into.empty()) request.target = path_from_utf8(args.into);
  for (const std::string& map : args.maps) request.options.rules.push_back(remap_rule_from_text(map));
  request.options.backup_wins = args.prefer_backup;
  request.options.check_exists = args.check_exists;
  for (const std::string& folder : args.playlists) request.playlists.push_back(path_from_utf8(folder));
  request.dry_run = args.dry_run;
  request.log_line = stderr_log_line();
  const TrackMoveOutcome outcome = move_track_database(request);
  if (!outcome.result.ok) return print_result(context, outcome.result);
  if (context.json) {
    print_json(report_to_json(request, outcome));
  } else {
    std::cout << displayable(outcome.result.message) << '\n';
  }
  const bool left_out = outcome.report.counts.conflicts > 0 || !outcome.report.playlists.failures.empty();
  return left_out ? EXIT_CONFLICTS : EXIT_OK;
}

}  // namespace

void register_database_commands(CLI::App& app, CliContext& context) {
  auto args = std::make_shared<DatabaseArgs>();
  CLI::App* database =
      app.add_subcommand("database", "Track-Datenbank (database.xml) auf einen neuen Computer bringen");
  database->require_subcommand(1);

  CLI::App* prefixes = database->add_subcommand("prefixes", "Ordner der Songs mit Anzahl und Pfadstil ausgeben");
  prefixes->add_option("DB", args->database, "database.xml")->required();
  prefixes->callback([&context, args] { context.exit_code = run_prefixes(context, args->database); });

  CLI::App* remap = database->add_subcommand("remap", "Pfade der Songs (und Playlists) auf neue Ordner umstellen");
  remap->add_option("DB", args->database, "database.xml des Backups (ohne --into: wird selbst umgeschrieben)")
      ->required();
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
  add_force_flag(*remap, args->force);
  remap->callback([&context, args] { context.exit_code = run_remap(context, *args); });
}

}  // namespace deckhort::cli
