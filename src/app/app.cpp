#include "app/app.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <thread>
#include <utility>

#include <QCloseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTabWidget>

#include "app/app_config.h"
#include "app/application.h"
#include "app/backup_selector.h"
#include "app/backup_tab.h"
#include "app/error_report.h"
#include "app/log_file.h"
#include "app/migrate_tab.h"
#include "app/observable_text.h"
#include "app/prompter.h"
#include "app/restore_tab.h"
#include "app/storage_info.h"
#include "app/ui_queue.h"
#include "deckhort/resources.h"
#include "deckhort/text.h"
#include "deckhort/utils.h"
#include "deckhort/vdj_paths.h"
#include "deckhort/version.h"

namespace deckhort::app {

namespace fs = std::filesystem;

namespace {

std::string flag_word(bool value) { return value ? "True" : "False"; }

std::string shown_path(const fs::path& path) { return displayable(path_text(path)); }

// Backup names compare by code point; Windows compares them without regard to letter case.
std::string sort_key(const fs::path& path) {
#ifdef _WIN32
  return QString::fromStdString(path_text(path.filename())).toLower().toStdString();
#else
  return path_text(path.filename());
#endif
}

std::vector<std::string> folder_names(const std::vector<fs::path>& folders) {
  std::vector<std::string> names;
  names.reserve(folders.size());
  for (const auto& folder : folders) names.push_back(path_text(folder.filename()));
  return names;
}

}  // namespace

fs::path resource_path(std::string_view relative) { return resource_file(relative); }

App::App(AppSetup setup) : prompter_(std::move(setup.prompter)), find_vdj_folder_(std::move(setup.find_vdj_folder)) {
  if (!prompter_) prompter_ = make_qt_prompter();
  prompter_->set_parent_window(this);
  if (!setup.resource_dir.empty()) set_resource_dir(setup.resource_dir);
  ui_ = std::make_shared<UiQueue>(this, [this](std::exception_ptr error) {
    _show_unexpected_error(error, "Aufgabe eines Hintergrundjobs");
  });
  jobs_ = std::make_unique<JobRunner>(ui_, [this](const QString& message) {
    prompter_->show_error(QStringLiteral("Fehler"), message);
  });
  jobs_->set_on_idle([this] {
    if (close_when_idle_) close();
  });

  try {
    setWindowTitle(QStringLiteral("Deckhort %1").arg(QString::fromUtf8(VERSION)));
    resize(980, 720);
    base_dir = setup.app_dir;
    _create_data_folders();
    _load_configuration();

    vdj_folder_var = new ObservableText(QString(), this);
    _detect_vdj_folder();
    _update_storage_info_async();
    use_longpaths_var = true;
    continue_on_error_var = true;
    verbose_log_var = true;
    _build_tabs();

    if (auto* application = DeckhortApplication::instance()) {
      application->set_error_handler(
          [this](std::exception_ptr error, const std::string& origin) { _show_unexpected_error(error, origin); });
    }
  } catch (...) {
    // A start that cannot go on: whatever a worker still hands over must not reach this window.
    ui_->detach();
    throw;
  }
}

App::~App() {
  if (auto* application = DeckhortApplication::instance()) application->set_error_handler({});
  jobs_->request_stop();
  jobs_->wait_all();
  ui_->detach();
}

void App::_create_data_folders() {
  data_dir = base_dir / "data";
  config_dir = data_dir / "config";
  backups_dir = data_dir / "backups";
  templates_dir = data_dir / "templates";
  logs_dir = data_dir / "logs";
  for (const fs::path& folder : {data_dir, config_dir, backups_dir, templates_dir, logs_dir}) {
    try {
      ensure_dir(folder);
    } catch (const fs::filesystem_error& e) {
      throw StartupError(shown_path(folder) + ": Ordner kann nicht angelegt werden (" + e.code().message() + ").");
    }
  }
}

void App::_load_configuration() {
  rules_path = config_dir / "settings_rules.json";
  profiles_path = config_dir / "profiles.json";
  _ensure_seeded_config_file("settings_rules.json", rules_path);
  _ensure_seeded_config_file("profiles.json", profiles_path);
  catalog_path = config_dir / "options_catalog.json";
  rules = load_rules(rules_path, catalog_path);
  profiles = load_profiles(profiles_path);
  _ensure_seeded_options_catalog();
}

void App::_build_tabs() {
  tabs = new QTabWidget(this);
  tabs->setObjectName("tabs");
  setCentralWidget(tabs);
  tab_backup = new BackupTab(*this);
  tab_migrate = new MigrateTab(*this);
  tab_restore = new RestoreTab(*this);
  tabs->addTab(tab_backup, QStringLiteral("Vollsicherung"));
  tabs->addTab(tab_migrate, QStringLiteral("Einstellungen migrieren"));
  tabs->addTab(tab_restore, QStringLiteral("Vollbackup wiederherstellen"));
  tab_backup->_build_tab_backup();
  tab_migrate->_build_tab_migrate();
  tab_restore->_build_tab_restore();
}

void App::set_selected_setting_keys(std::vector<std::string> keys) {
  selected_setting_keys_.store(std::make_shared<const std::vector<std::string>>(std::move(keys)));
}

fs::path App::_new_logfile(std::string_view prefix) {
  return create_log_file(logs_dir, prefix, std::chrono::system_clock::now());
}

void App::_ensure_seeded_options_catalog() {
  seed_config_file(resource_path("deckhort/config/options_catalog.json"), catalog_path, catalog_seed_text());
}

void App::_ensure_seeded_config_file(std::string_view filename, const fs::path& dst_path) {
  const std::string name(filename);
  std::string fallback;
  if (name.size() >= 5 && QString::fromStdString(name).endsWith(".json", Qt::CaseInsensitive)) {
    fallback = "{}" + std::string(platform_line_end());
  }
  seed_config_file(resource_path("deckhort/config/" + name), dst_path, fallback);
}

void App::_log(QPlainTextEdit* widget, const std::string& msg, const std::optional<fs::path>& logfile) {
  UiQueue::append_to_pane(widget, QString::fromStdString(msg));
  if (logfile) append_log_entry(*logfile, msg);
}

void App::_detect_vdj_folder() {
  try {
    const fs::path found = find_vdj_folder_ ? find_vdj_folder_() : find_vdj_homefolder();
    vdj_folder_var->set(QString::fromStdString(path_text(found)));
  } catch (...) {
    vdj_folder_var->set(QString());
  }
}

void App::_update_storage_info_async() {
  const std::string text = vdj_folder_var->utf8();
  std::optional<fs::path> folder;
  if (!is_blank(text)) folder = path_from_utf8(text);
  if (tab_backup != nullptr) tab_backup->show_storage_pending();
  // Detached: a slow walk of a huge folder must not hold up closing the window. The result
  // reaches the tab only while the window exists.
  std::thread([ui = ui_, this, folder = std::move(folder), app_dir = base_dir] {
    StorageInfo info = compute_storage_info(folder, app_dir);
    ui->post([this, info = std::move(info)] {
      if (tab_backup != nullptr) tab_backup->show_storage(info);
    });
  }).detach();
}

std::vector<fs::path> App::_list_backups() const {
  std::vector<fs::path> backups;
  for (const auto& entry : fs::directory_iterator(backups_dir)) {
    const std::string name = path_text(entry.path().filename());
    if (name.empty() || name.front() == '.') continue;
    std::error_code ec;
    if (!entry.is_directory(ec)) continue;  // follows links: a link to a folder counts
    backups.push_back(entry.path());
  }
  std::sort(backups.begin(), backups.end(),
            [](const fs::path& a, const fs::path& b) { return sort_key(a) > sort_key(b); });
  return backups;
}

void App::_refresh_backups() {
  if (tab_migrate != nullptr) {
    if (BackupSelector* selector = tab_migrate->backup_selector()) {
      selector->set_choices(folder_names(_list_backups()));
      tab_migrate->backups_refreshed();
    }
  }
  if (tab_restore != nullptr && tab_restore->restore_combo != nullptr) {
    tab_restore->restore_combo->set_choices(folder_names(_list_backups()));
  }
}

void App::_start_job(JobRequest request) {
  const fs::path logfile = _new_logfile(request.prefix);
  request.bar->setRange(0, 100);
  request.bar->setValue(0);
  _log(request.pane, request.first_line, logfile);
  _log(request.pane, "App-Verzeichnis: " + shown_path(base_dir), logfile);
  _log(request.pane, "Logfile: " + shown_path(logfile), logfile);
  _log(request.pane,
       "Optionen: longpaths=" + flag_word(use_longpaths_var) + " continue_on_error=" +
           flag_word(continue_on_error_var) + " verbose=" + flag_word(verbose_log_var),
       logfile);
  jobs_->start(Job{request.prefix, request.pane, request.bar, logfile, job_flags(), std::move(request.body)});
}

std::optional<fs::path> App::existing_vdj_folder() const {
  const std::string text = vdj_folder_var->utf8();
  if (text.empty()) return std::nullopt;
  const fs::path folder = path_from_utf8(text);
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return std::nullopt;
  return folder;
}

void App::closeEvent(QCloseEvent* event) {
  if (jobs_->running() == 0) {
    event->accept();
    return;
  }
  // The copy stops after the file it is working on; the window closes once every job has
  // ended, so no file is left half-written and the window keeps painting meanwhile.
  jobs_->request_stop();
  close_when_idle_ = true;
  tabs->setEnabled(false);
  event->ignore();
}

void App::_show_unexpected_error(std::exception_ptr error, const std::string& origin) {
  const ErrorDescription description = describe_error(error);
  prompter_->show_error(QStringLiteral("Unerwarteter Fehler"), QString::fromStdString(error_trace(description, origin)));
}

}  // namespace deckhort::app
