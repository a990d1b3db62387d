#include "deckhort/backups/migration.h"

#include <utility>

#include "deckhort/backups/backup.h"
#include "deckhort/backups/migrate.h"
#include "deckhort/base/text.h"
#include "deckhort/copy/copy_engine_detail.h"
#include "deckhort/settings_diff/migrate_settings.h"
#include "deckhort/track_database/database_move.h"

namespace deckhort {

namespace fs = std::filesystem;

namespace {

constexpr const char* DATABASE_FILE = "database.xml";

// "Migration abgebrochen. Nicht ausgeführt: settings.xml, database.xml."
std::string migration_stopped_line(const std::vector<std::string>& steps_left_out) {
  std::string line = "Migration abgebrochen. Nicht ausgeführt: ";
  for (std::size_t i = 0; i < steps_left_out.size(); ++i) line += (i == 0 ? "" : ", ") + steps_left_out[i];
  return line + ".";
}

// The files of the target the backup did not save: it must be whole before anything is replaced.
bool target_backup_whole(const Result& backup) {
  return backup.ok && backup.details.stats && !backup.details.stats->stopped && backup.details.stats->skipped == 0;
}

class MigrationRun {
 public:
  MigrationRun(const MigrationRequest& request, const CopyOptions& options) : request_(request), options_(options) {
    if (!request.folders.empty()) ahead_.emplace_back("Ordner");
    ahead_.emplace_back("settings.xml");
    if (request.database) ahead_.emplace_back("database.xml");
  }

  MigrationOutcome run() {
    if (request_.target_backup_root && !backup_target()) return std::move(outcome_);
    if (stopped_before_rest()) return std::move(outcome_);
    if (!copy_folders()) return std::move(outcome_);
    if (stopped_before_rest()) return std::move(outcome_);
    merge_settings();
    if (request_.database) {
      if (stopped_before_rest()) return std::move(outcome_);
      move_database();
      if (request_.drive_databases) move_drive_databases_too();
    }
    finish("Migration fertig.");
    for (const std::string& line : drives_not_reached_) outcome_.result.message += "\n" + line;
    return std::move(outcome_);
  }

 private:
  void step(const std::string& operation) {
    if (request_.on_step) request_.on_step(operation);
  }

  void log(const std::string& text) { write_log(options_, text); }

  void finish(const std::string& line) {
    log(line);
    outcome_.result.message = line;
  }

  // A step whose failure ends the migration: what follows would change the target without its
  // backup, or with half its folders.
  bool failed(const std::string& message) {
    log(migration_stopped_line(ahead_));
    outcome_.result.ok = false;
    outcome_.result.message = message;
    return false;
  }

  bool stopped_before_rest() {
    if (!stop_requested(options_)) return false;
    finish(migration_stopped_line(ahead_));
    outcome_.result.details.stopped = true;
    return true;
  }

  // A migration replaces the target's files, so it goes on only once each of them is saved.
  bool backup_target() {
    step("make_full_backup");
    const Result backup = make_full_backup(request_.target_vdj_folder, *request_.target_backup_root, options_,
                                           BackupKind::migration_target_backup, request_.target_backup_linking,
                                           request_.target_backup_drives);
    log("Ziel-Vollsicherung: " + backup.message);
    if (!backup.ok) return failed(backup.message);
    if (target_backup_whole(backup) || stop_requested(options_)) return true;
    return failed(
        "Ziel-Vollsicherung unvollständig: nicht jede Datei des Ziels ist gesichert. Migration nicht gestartet.");
  }

  bool copy_folders() {
    step("migrate_folders");
    const Result copied = migrate_folders(FolderMigrationRequest{request_.backup_vdj_folder, request_.target_vdj_folder,
                                                                 request_.folders, request_.overwrite},
                                          options_);
    log(copied.message);
    outcome_.result.details.stats = copied.details.stats;
    // A stop inside the folders leaves them half done; their own line names those not reached.
    if (!request_.folders.empty()) ahead_.erase(ahead_.begin());
    return copied.ok || failed(copied.message);
  }

  void merge_settings() {
    std::optional<std::vector<std::string>> selected;
    if (request_.settings_keys) {
      auto keys = request_.settings_keys();
      if (keys && !keys->empty()) selected = std::move(keys);
    }
    step("migrate_settings_xml");
    const Result merged = migrate_settings_xml(request_.backup_vdj_folder / "settings.xml",
                                               request_.target_vdj_folder / "settings.xml", selected);
    log(merged.message);
    if (!merged.ok) outcome_.failed_steps.push_back("settings.xml: " + merged.message);
    ahead_.erase(ahead_.begin());
  }

  // Copied as it is into a target without a database, merged into the target's otherwise, paths
  // changed by the choice's rules (and the target's playlists with them). A backup without a
  // database (made before VirtualDJ first ran) has nothing to carry over.
  void move_database() {
    const fs::path source = request_.backup_vdj_folder / DATABASE_FILE;
    std::error_code ec;
    if (!fs::is_regular_file(source, ec)) return;
    TrackMoveRequest move;
    move.source = source;
    move.target = request_.target_vdj_folder / DATABASE_FILE;
    move.options.rules = request_.database->rules;
    move.options.backup_wins = request_.database->backup_wins;
    // The playlists the migration has just brought over, and the history of the sets played,
    // name the same old folders.
    if (!request_.database->rules.empty()) {
      move.playlists = {request_.target_vdj_folder / "Playlists", request_.target_vdj_folder / "History"};
    }
    move.log_line = options_.log_line;
    step("move_track_database");
    const TrackMoveOutcome moved = move_track_database(move);
    step({});
    if (moved.result.ok) {
      log(moved.result.message);
      const std::size_t playlists_left = moved.report.playlists.failures.size();
      if (playlists_left > 0) {
        outcome_.failed_steps.push_back("Playlists: " + std::to_string(playlists_left) + " nicht bearbeitet");
      }
      return;
    }
    log("database.xml nicht übertragen: " + moved.result.message);
    outcome_.failed_steps.push_back("database.xml: " + moved.result.message);
  }

  void move_drive_databases_too() {
    fs::path vdj_folder = request_.backup_vdj_folder.lexically_normal();
    if (!vdj_folder.has_filename()) vdj_folder = vdj_folder.parent_path();
    step("move_drive_databases");
    DriveMoveOutcome moved = move_drive_databases(vdj_folder.parent_path(), *request_.drive_databases, options_.log_line);
    step({});
    for (std::string& failure : moved.failed) outcome_.failed_steps.push_back(std::move(failure));
    for (const std::string& label : moved.not_reached) {
      drives_not_reached_.push_back("Laufwerk " + label + " nicht erreichbar: seine Datenbank wurde nicht übertragen.");
    }
    outcome_.result.details.drives_not_reached = std::move(moved.not_reached);
  }

  const MigrationRequest& request_;
  const CopyOptions& options_;
  std::vector<std::string> drives_not_reached_;  // German lines for the result's message
  std::vector<std::string> ahead_;  // the steps still ahead, named when a stop leaves them out
  MigrationOutcome outcome_;
};

}  // namespace

MigrationOutcome run_migration(const MigrationRequest& request, const CopyOptions& options) {
  return MigrationRun(request, options).run();
}

}  // namespace deckhort
