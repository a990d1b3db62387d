/*
 * Implements the state the tabs share: data paths derived from the app folder, creating and
 * seeding the configuration at start-up, the window settings with their watchers, and the job
 * pattern. The constructor only wires objects together. open_data_folder must run before rules,
 * profiles or window settings are read. shut_down stops and joins the jobs before the UI queue is
 * detached. start_job claims folders under a fresh holder number, writes the header entries to the
 * pane and the log file on the calling thread, and hands the body to the job runner, whose end
 * callback releases the claims.
 */
#include "app/window_context.h"

#include <chrono>
#include <system_error>
#include <utility>

#include <QPlainTextEdit>
#include <QProgressBar>

#include "app/app_config.h"
#include "app/backup_list.h"
#include "app/job_panel.h"
#include "app/log_file.h"
#include "app/observable_text.h"
#include "app/prompter.h"
#include "app/qt_text.h"
#include "app/secret_store.h"
#include "app/ui_queue.h"
#include "deckhort/backups/backup_metadata.h"
#include "deckhort/base/text.h"
#include "deckhort/platform/error_codes.h"
#include "deckhort/platform/paths.h"
#include "deckhort/platform/resources.h"
#include "deckhort/platform/vdj_running.h"

namespace deckhort::app {

namespace fs = std::filesystem;

namespace {

// Spells booleans the way the options header line prints them, as in verbose=True.
std::string flag_word(bool value) { return value ? "True" : "False"; }

std::string shown_path(const fs::path& path) { return displayable(path_text(path)); }

}  // namespace

// Every path is derived from app_dir: with /opt/dh, rules_path is
// /opt/dh/data/config/settings_rules.json. Members start in declaration order, so config_dir and
// the file paths can build on data_dir.
DataPaths::DataPaths(const fs::path& app_dir)
    : base_dir(app_dir),
      data_dir(app_dir / "data"),
      config_dir(data_dir / "config"),
      backups_dir(data_dir / "backups"),
      templates_dir(data_dir / "templates"),
      logs_dir(data_dir / "logs"),
      rules_path(config_dir / "settings_rules.json"),
      profiles_path(config_dir / "profiles.json"),
      catalog_path(config_dir / "options_catalog.json") {}

// An empty running check or storage measure falls back to is_virtualdj_running or
// compute_storage_info. jobs_ takes ui_, which is built first because it is declared earlier; its
// error callback reaches prompter_ through this.
WindowContext::WindowContext(QObject* ui_owner, const fs::path& app_dir, std::shared_ptr<Prompter> prompter,
                             std::function<void(std::exception_ptr)> on_unexpected_error,
                             std::function<bool()> virtualdj_running_check, StorageMeasure measure_storage_with)
    : paths(app_dir),
      vdj_folder_var(new ObservableText(QString(), ui_owner)),
      flags{true, true, true},
      virtualdj_running(virtualdj_running_check ? std::move(virtualdj_running_check)
                                                : std::function<bool()>([] { return is_virtualdj_running(); })),
      measure_storage(measure_storage_with ? std::move(measure_storage_with) : StorageMeasure(compute_storage_info)),
      ui_owner_(ui_owner),
      prompter_(std::move(prompter)),
      ui_(std::make_shared<UiQueue>(ui_owner, std::move(on_unexpected_error))),
      jobs_(std::make_unique<JobRunner>(
          ui_, [this](const QString& message) { prompter_->show_error(QStringLiteral("Fehler"), message); })),
      backups_(std::make_unique<BackupList>(paths.backups_dir)) {
  secrets = make_system_secret_store();
  // After this, selected_setting_keys never returns a null pointer, because every store puts in a
  // freshly made list.
  set_selected_setting_keys({});
}

WindowContext::~WindowContext() { shut_down(); }

// closing_ is set before the runner is asked to stop. The queue is detached only after wait_all,
// so what the finished workers still posted is dropped and never runs against widgets that are
// going away.
void WindowContext::shut_down() {
  closing_ = true;
  jobs_->request_stop();
  jobs_->wait_all();
  ui_->detach();
}

void WindowContext::open_data_folder() {
  // data_dir comes first in the list, before its subfolders. The first folder that cannot be made
  // ends start-up with a StartupError.
  for (const fs::path& folder :
       {paths.data_dir, paths.config_dir, paths.backups_dir, paths.templates_dir, paths.logs_dir}) {
    try {
      ensure_dir(folder);
    } catch (const fs::filesystem_error& e) {
      throw StartupError("Ordner kann nicht angelegt werden: " + shown_path(folder) + " (" +
                         platform::failure_reason_text(e.code()) + ")");
    }
  }
  // The settings are read before the backups folder is applied, because a remembered folder
  // replaces paths.backups_dir.
  window_settings_ = load_window_settings(paths.config_dir);
  // A chosen folder is never made here: a drive that is not attached shows as unreachable.
  if (!window_settings_.backups_folder.empty()) set_backups_dir(path_from_utf8(window_settings_.backups_folder));
  _ensure_seeded_config_file("settings_rules.json", paths.rules_path);
  _ensure_seeded_config_file("profiles.json", paths.profiles_path);
  reload_rules();
  // Profiles are read only here; unlike the rules, nothing reads them again.
  profiles_ = load_profiles(paths.profiles_path);
}

void WindowContext::set_selected_setting_keys(std::vector<std::string> keys) {
  // The new list replaces the old one atomically. A job that already holds the previous pointer
  // keeps reading that list unchanged.
  selected_setting_keys_.store(std::make_shared<const std::vector<std::string>>(std::move(keys)));
}

fs::path WindowContext::_new_logfile(std::string_view prefix) const {
  return create_log_file(paths.logs_dir, prefix, std::chrono::system_clock::now());
}

void WindowContext::_ensure_seeded_options_catalog() const {
  seed_config_file(resource_file("deckhort/config/options_catalog.json"), paths.catalog_path, catalog_seed_text());
}

void WindowContext::_ensure_seeded_config_file(std::string_view filename, const fs::path& dst_path) const {
  const std::string name(filename);
  std::string fallback;
  // Only names ending in .json, in any case, get a fallback text for seed_config_file: "{}"
  // followed by the platform's line end. Other names get an empty fallback.
  if (qt_text(name).endsWith(QStringLiteral(".json"), Qt::CaseInsensitive)) {
    fallback = "{}" + std::string(platform_line_end());
  }
  seed_config_file(resource_file("deckhort/config/" + name), dst_path, fallback);
}

void WindowContext::reload_rules() {
  _ensure_seeded_config_file("settings_rules.json", paths.rules_path);
  // If load_rules throws, rules_ keeps its old value and the catalog is not seeded. The catalog
  // path is handed over even when the catalog file is only seeded afterwards.
  rules_ = load_rules(paths.rules_path, paths.catalog_path);
  _ensure_seeded_options_catalog();
}

void WindowContext::set_window_settings(const WindowSettings& settings) {
  // The old settings are copied first so that watchers get both before and after. The file is
  // saved only after every watcher has run, so a failed save still leaves the new choice in effect
  // for the session.
  const WindowSettings before = window_settings_;
  window_settings_ = settings;
  std::erase_if(settings_watchers_, [](const auto& watcher) { return watcher.first.isNull(); });
  // A copy: a watcher may add another.
  const auto watchers = settings_watchers_;
  for (const auto& [receiver, watcher] : watchers) {
    // A receiver destroyed by an earlier watcher in this loop is skipped, because its QPointer is
    // then null.
    if (receiver) watcher(before, window_settings_);
  }
  save_window_settings(paths.config_dir, window_settings_);
}

void WindowContext::watch_window_settings(QObject* receiver, SettingsWatcher watcher) {
  // The entry stays until a later set_window_settings finds its QPointer null.
  settings_watchers_.emplace_back(receiver, std::move(watcher));
}

void WindowContext::_log(QPlainTextEdit* widget, const std::string& msg, const std::optional<fs::path>& logfile) {
  // This writes straight to the widget instead of going through UiQueue, so it must run on the UI
  // thread.
  UiQueue::append_to_pane(widget, qt_text(msg));
  if (logfile) append_log_entry(*logfile, msg);
}

void WindowContext::_refresh_backups() { backups_->refresh(); }

void WindowContext::set_backups_dir(const fs::path& folder) {
  // The folder is taken as given and is not created; the backup list switches to it and lists
  // again at once.
  paths.backups_dir = folder;
  backups_->set_folder(folder);
  _refresh_backups();
}

void WindowContext::start_job(JobRequest request) {
  // Each request gets a new holder number, so different jobs never share a holder. When a folder
  // collides, the method returns before any log file is made or the bar is reset.
  const FolderClaims::Holder holder = next_claim_holder_++;
  if (const auto busy = folder_claims_.take(holder, request.folders)) {
    prompter_->show_error(QStringLiteral("Fehler"), qt_text("Ein anderer Auftrag arbeitet gerade mit diesem Ordner: " +
                                                            shown_path(*busy) + "\nBitte warten, bis er beendet ist."));
    return;
  }
  JobPanel* panel = request.panel;
  const fs::path logfile = _new_logfile(request.prefix);
  panel->bar()->setRange(0, 100);
  panel->bar()->setValue(0);
  _log(panel->pane(), request.first_line, logfile);
  _log(panel->pane(), "App-Verzeichnis: " + shown_path(paths.base_dir), logfile);
  _log(panel->pane(), "Logfile: " + shown_path(logfile), logfile);
  // With all three flags true and options "verify=False", the line reads: Optionen: longpaths=True
  // continue_on_error=True verbose=True verify=False.
  _log(panel->pane(),
       "Optionen: longpaths=" + flag_word(flags.use_longpaths) +
           " continue_on_error=" + flag_word(flags.continue_on_error) + " verbose=" + flag_word(flags.verbose) +
           (request.options.empty() ? std::string() : " " + request.options),
       logfile);
  // The id sits behind a shared_ptr because the end callback is built before start returns it; the
  // callback reads the id through the pointer later.
  auto id = std::make_shared<JobId>(0);
  try {
    *id = jobs_->start(Job{request.prefix, panel->pane(), panel->bar(), logfile, flags, std::move(request.body),
                           [this, panel, id, holder] {
                             // The claims are released before the panel hears of the end, so the
                             // folders are already free when job_ended runs.
                             folder_claims_.release(holder);
                             panel->job_ended(*id);
                           },
                           panel->live_progress_for_next_job()});
  } catch (...) {
    // When start throws, the claims are released and the exception passes on. The log file and the
    // header entries already written stay.
    folder_claims_.release(holder);
    throw;
  }
  panel->job_started(*id);
}

std::vector<Question> WindowContext::questions_before_replacing(const fs::path& backup_folder,
                                                                const QString& incomplete_question) const {
  std::vector<Question> questions;
  // The questions keep a fixed order: the incomplete backup first, then the running VirtualDJ. An
  // empty vector means there is nothing to ask.
  if (!read_backup_folder(backup_folder).complete())
    questions.push_back({QStringLiteral("Achtung"), incomplete_question});
  if (virtualdj_running()) {
    questions.push_back({QStringLiteral("Achtung"),
                         QStringLiteral("VirtualDJ läuft noch. Bitte VirtualDJ zuerst beenden. Trotzdem fortfahren?")});
  }
  return questions;
}

std::optional<fs::path> WindowContext::existing_vdj_folder() const {
  const std::string text = vdj_folder_var->utf8();
  if (text.empty()) return std::nullopt;
  const fs::path folder = path_from_utf8(text);
  std::error_code ec;
  // A failed check counts as "not a folder" instead of throwing.
  if (!fs::is_directory(folder, ec)) return std::nullopt;
  return folder;
}

}  // namespace deckhort::app
