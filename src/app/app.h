#pragma once

// The main window: start-up, the data folder and its configuration, what the three tabs share
// (directories, rules, profiles, the VirtualDJ folder text, the three flags, the selected
// settings keys), log panes and log files, the job pattern and the list of backups.

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QMainWindow>

#include "app/job_runner.h"
#include "deckhort/error.h"
#include "deckhort/json_file.h"

class QPlainTextEdit;
class QProgressBar;
class QTabWidget;

namespace deckhort::app {

class BackupTab;
class MigrateTab;
class ObservableText;
class Prompter;
class RestoreTab;
class UiQueue;
struct StorageInfo;

// Start-up cannot go on (a data folder, or a configuration file that cannot be read or is not
// valid); what() names the file and the reason.
class StartupError : public Error {
 public:
  using Error::Error;
};

struct AppSetup {
  std::filesystem::path app_dir;       // where data/ lives
  std::filesystem::path resource_dir;  // where deckhort/config/{filename} lies; empty: the default
  std::shared_ptr<Prompter> prompter;  // empty: real dialogs
  // Finds VirtualDJ's home folder; empty: the system lookup. Throws when there is none.
  std::function<std::filesystem::path()> find_vdj_folder;
};

// The resource directory joined with a relative path such as "deckhort/config/profiles.json".
std::filesystem::path resource_path(std::string_view relative);

class App : public QMainWindow {
  Q_OBJECT

 public:
  // Throws StartupError when start-up cannot go on; nothing has been overwritten then.
  explicit App(AppSetup setup);
  ~App() override;

  // What a tab supplies to run its operation by the job pattern.
  struct JobRequest {
    std::string prefix;      // log file prefix: "backup", "migrate", "restore"
    std::string first_line;  // first header entry
    QPlainTextEdit* pane = nullptr;
    QProgressBar* bar = nullptr;
    std::function<void(JobContext&)> body;
  };

  std::filesystem::path base_dir, data_dir, config_dir, backups_dir, templates_dir, logs_dir;
  std::filesystem::path rules_path, profiles_path, catalog_path;
  ordered_json rules;
  ordered_json profiles;
  ObservableText* vdj_folder_var = nullptr;
  bool use_longpaths_var = true;
  bool continue_on_error_var = true;
  bool verbose_log_var = true;
  QTabWidget* tabs = nullptr;
  BackupTab* tab_backup = nullptr;
  MigrateTab* tab_migrate = nullptr;
  RestoreTab* tab_restore = nullptr;

  // Replaced as a whole; a running job reads whichever list is current when it gets there.
  std::shared_ptr<const std::vector<std::string>> selected_setting_keys() const { return selected_setting_keys_.load(); }
  void set_selected_setting_keys(std::vector<std::string> keys);

  Prompter& prompter() { return *prompter_; }
  UiQueue& ui() { return *ui_; }
  std::shared_ptr<UiQueue> ui_queue() { return ui_; }
  JobRunner& jobs() { return *jobs_; }
  JobFlags job_flags() const { return {use_longpaths_var, continue_on_error_var, verbose_log_var}; }

  std::filesystem::path _new_logfile(std::string_view prefix);
  void _ensure_seeded_options_catalog();
  void _ensure_seeded_config_file(std::string_view filename, const std::filesystem::path& dst_path);
  void _log(QPlainTextEdit* widget, const std::string& msg,
            const std::optional<std::filesystem::path>& logfile = std::nullopt);
  void _detect_vdj_folder();
  void _update_storage_info_async();
  std::vector<std::filesystem::path> _list_backups() const;
  void _refresh_backups();

  // The job pattern after a tab's checks: log file, bar at 0, the four header entries, then the
  // body on a worker thread.
  void _start_job(JobRequest request);

  // The VirtualDJ folder text taken exactly as entered, when it names an existing folder. An
  // empty text never does (it never stands for the working directory).
  std::optional<std::filesystem::path> existing_vdj_folder() const;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void _create_data_folders();
  void _load_configuration();
  void _build_tabs();
  void _show_unexpected_error(std::exception_ptr error, const std::string& origin);

  std::shared_ptr<Prompter> prompter_;
  std::function<std::filesystem::path()> find_vdj_folder_;
  std::shared_ptr<UiQueue> ui_;
  std::unique_ptr<JobRunner> jobs_;
  std::atomic<std::shared_ptr<const std::vector<std::string>>> selected_setting_keys_;
  bool close_when_idle_ = false;
};

}  // namespace deckhort::app
