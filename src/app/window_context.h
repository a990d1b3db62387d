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
#include <vector>

#include "app/job_runner.h"
#include "app/prompter.h"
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
};

class WindowContext {
 public:
  // `ui_owner` is the main window: queued work runs in its thread and ends with it.
  // `on_unexpected_error` shows what a queued action throws.
  WindowContext(QObject* ui_owner, const std::filesystem::path& app_dir, std::shared_ptr<Prompter> prompter,
                std::function<void(std::exception_ptr)> on_unexpected_error,
                std::function<bool()> virtualdj_running = {});
  ~WindowContext();
  WindowContext(const WindowContext&) = delete;
  WindowContext& operator=(const WindowContext&) = delete;

  // Creates the data folders, seeds and reads the configuration. Throws StartupError naming
  // the folder or file and the reason; nothing has been overwritten then.
  void open_data_folder();

  // Stops every job after its current file, joins every worker and drops whatever they still
  // hand to the UI thread. Called once, before the widgets go away.
  void shut_down();

  // backups_dir follows the "Backup-Ordner" line (set_backups_dir); the rest never changes.
  DataPaths paths;
  RulesMap rules;
  ordered_json profiles;
  ObservableText* const vdj_folder_var;
  const JobFlags flags;
  // The Backup tab's remembered choices, read by open_data_folder; used on the UI thread only
  // (a job takes what it needs when it starts).
  WindowSettings settings;
  // Whether VirtualDJ runs now; callable from any thread.
  const std::function<bool()> virtualdj_running;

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
  // Edits of the rules file since the last reading take effect: seeds it again when it has
  // gone, reads it and puts the catalog's path in. Throws deckhort::Error for a broken file.
  void reload_rules();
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
  // body on a worker thread.
  void _start_job(JobRequest request);

  // The questions to ask before a restore or migration from `backup_folder` replaces the user's
  // files: an incomplete backup, and VirtualDJ still running (it would overwrite the result
  // when it exits). Both default to "No".
  std::vector<Question> questions_before_replacing(const std::filesystem::path& backup_folder,
                                                   const QString& incomplete_question) const;

  // The VirtualDJ folder text taken exactly as entered, when it names an existing folder. An
  // empty text never does (it never stands for the working directory).
  std::optional<std::filesystem::path> existing_vdj_folder() const;

 private:
  std::atomic<bool> closing_{false};
  std::shared_ptr<Prompter> prompter_;
  std::shared_ptr<UiQueue> ui_;
  std::unique_ptr<JobRunner> jobs_;
  std::unique_ptr<BackupList> backups_;
  std::atomic<std::shared_ptr<const std::vector<std::string>>> selected_setting_keys_;
};

}  // namespace deckhort::app
