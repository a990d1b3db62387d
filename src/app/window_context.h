#pragma once

// What the three tabs and the dialogs share, owned by the main window and handed to each tab:
// the data folders, the rules and profiles, the VirtualDJ folder text, the selected settings
// keys, the prompter, the job runner and the list of backups, with the job pattern and the log
// helpers that work on them. No tab knows the main window.

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QPointer>

#include "app/folder_claims.h"
#include "app/job_runner.h"
#include "app/prompter.h"
#include "app/storage_info.h"
#include "app/window_settings.h"
#include "deckhort/platform/json_file.h"
#include "deckhort/settings_diff/rules.h"

class QObject;
class QPlainTextEdit;

namespace deckhort::app {

class BackupList;
class JobPanel;
class ObservableText;
class Prompter;
class SecretStore;
class UiQueue;

// Where the tool keeps its state: data/ beside the executable and what lies in it.
struct DataPaths {
  std::filesystem::path base_dir, data_dir, config_dir, backups_dir, templates_dir, logs_dir;
  std::filesystem::path rules_path, profiles_path, catalog_path;

  explicit DataPaths(const std::filesystem::path& app_dir = {});
};

// What a tab supplies to run its operation by the job pattern.
struct JobRequest {
  std::string prefix;      // log file prefix: "backup", "migrate", "restore"
  std::string first_line;  // first header entry
  JobPanel* panel = nullptr;
  std::function<void(JobContext&)> body;
  std::string options{};  // the run's own choices for the options line: "link_previous=True verify=False"
  // The folders the job reads and writes; it does not start while another job holds one of
  // them in a way that collides (FolderClaims).
  std::vector<FolderClaim> folders = {};
};

class WindowContext {
 public:
  // Called with the settings before and after each change.
  using SettingsWatcher = std::function<void(const WindowSettings& before, const WindowSettings& now)>;

  // `ui_owner` is the main window: queued work runs in its thread and ends with it.
  // `on_unexpected_error` shows what a queued action throws.
  WindowContext(QObject* ui_owner, const std::filesystem::path& app_dir, std::shared_ptr<Prompter> prompter,
                std::function<void(std::exception_ptr)> on_unexpected_error,
                std::function<bool()> virtualdj_running = {}, StorageMeasure measure_storage = {});
  ~WindowContext();
  WindowContext(const WindowContext&) = delete;
  WindowContext& operator=(const WindowContext&) = delete;

  // Creates the data folders, seeds and reads the configuration. Throws StartupError naming
  // the folder or file and the reason; nothing has been overwritten then.
  void open_data_folder();

  // Stops every job after its current file and every background walk, joins every worker and
  // drops whatever they still hand to the UI thread. Called once, before the widgets go away.
  void shut_down();

  // backups_dir follows the "Backup-Ordner" line (set_backups_dir); the rest never changes.
  DataPaths paths;
  ObservableText* const vdj_folder_var;
  const JobFlags flags;
  // Whether VirtualDJ runs now; callable from any thread.
  const std::function<bool()> virtualdj_running;
  // How the Backup tab measures the folder; callable from any thread.
  const StorageMeasure measure_storage;

  // The comparison rules of settings.xml, with the catalog's path put in.
  const RulesMap& rules() const { return rules_; }
  // Edits of the rules file since the last reading take effect: seeds it again when it has
  // gone, reads it and puts the catalog's path in, and seeds the catalog. Throws deckhort::Error
  // naming the file for a broken one; the rules read before stay then.
  void reload_rules();

  // The Migration tab's folder profiles, read at start-up.
  const ordered_json& profiles() const { return profiles_; }

  // The Backup tab's remembered choices, read once at start-up; used on the UI thread only (a
  // job takes what it needs when it starts).
  const WindowSettings& window_settings() const { return window_settings_; }
  // The choice holds for the session at once and every watcher shows it; then it is written to
  // data/config. Throws deckhort::Error naming the file when it cannot be written.
  void set_window_settings(const WindowSettings& settings);
  // `watcher` follows each change while `receiver` lives.
  void watch_window_settings(QObject* receiver, SettingsWatcher watcher);

  // The main window: what lives as long as it does (a result that must outlast a dialog).
  QObject* ui_owner() const { return ui_owner_; }
  Prompter& prompter() { return *prompter_; }
  JobRunner& jobs() { return *jobs_; }
  UiQueue& ui() { return *ui_; }
  std::shared_ptr<UiQueue> ui_queue() { return ui_; }
  BackupList& backups() { return *backups_; }

  // Replaced as a whole; a running job reads whichever list is current when it gets there.
  std::shared_ptr<const std::vector<std::string>> selected_setting_keys() const {
    return selected_setting_keys_.load();
  }
  void set_selected_setting_keys(std::vector<std::string> keys);

  std::filesystem::path _new_logfile(std::string_view prefix) const;
  void _ensure_seeded_options_catalog() const;
  void _ensure_seeded_config_file(std::string_view filename, const std::filesystem::path& dst_path) const;
  void _log(QPlainTextEdit* widget, const std::string& msg,
            const std::optional<std::filesystem::path>& logfile = std::nullopt);
  // Lists the backups again; both selectors and the migration's checklist follow.
  void _refresh_backups();
  // The folder every list, backup, restore, migration, prune and space check uses from now on
  // (UI thread, no job running); the lists follow at once.
  void set_backups_dir(const std::filesystem::path& folder);
  // Set once the window closes: background tasks that run another program (restic) stop it.
  const std::atomic<bool>* closing() const { return &closing_; }
  // Where the repository's password is kept; tests put a store of their own here.
  std::shared_ptr<SecretStore> secrets;
  // Called on the UI thread after each complete backup the window made (the off-site upload).
  std::function<void(const std::filesystem::path& backup_dir)> after_complete_backup;

  // The job pattern after a tab's checks: log file, bar at 0, the four header entries, then the
  // body on a worker thread. While another job holds one of the request's folders in a way
  // that collides, the job does not start: an error box names the folder, and nothing is written.
  void start_job(JobRequest request);

  // The questions to ask before a restore or migration from `backup_folder` replaces the user's
  // files: an incomplete backup, and VirtualDJ still running (it would overwrite the result
  // when it exits). Both default to "No".
  std::vector<Question> questions_before_replacing(const std::filesystem::path& backup_folder,
                                                   const QString& incomplete_question) const;

  // The VirtualDJ folder text taken exactly as entered, when it names an existing folder. An
  // empty text never does (it never stands for the working directory).
  std::optional<std::filesystem::path> existing_vdj_folder() const;

 private:
  QObject* const ui_owner_;
  std::atomic<bool> closing_{false};
  std::shared_ptr<Prompter> prompter_;
  std::shared_ptr<UiQueue> ui_;
  std::unique_ptr<JobRunner> jobs_;
  std::unique_ptr<BackupList> backups_;
  std::atomic<std::shared_ptr<const std::vector<std::string>>> selected_setting_keys_;
  RulesMap rules_;
  ordered_json profiles_;
  WindowSettings window_settings_;
  std::vector<std::pair<QPointer<QObject>, SettingsWatcher>> settings_watchers_;
  FolderClaims folder_claims_;
  FolderClaims::Holder next_claim_holder_ = 0;
};

}  // namespace deckhort::app
