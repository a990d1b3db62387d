/*
 * Builds the full-backup tab and runs its backup job; the free functions format the figures that
 * job logs. _build_tab_backup must run before any other member, since it creates the observable
 * values, check boxes, panels and the LatestTask they all use. The storage figures are measured
 * off the UI thread through storage_task_ and arrive in show_storage; a measurement starts on
 * folder edits, on a chosen folder, on a change of the link setting and at each backup start. A
 * start goes from _run_full_backup (checks and questions) to _start_full_backup (the job is
 * queued) to backup_job on the job's thread, which logs the result, statistics and check, then
 * posts UI work that refreshes the backup lists and either warns or hands the backup on.
 */
#include "app/backup_tab.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/backup_folder_line.h"
#include "app/backup_list.h"
#include "app/folder_start.h"
#include "app/german_causes.h"
#include "app/job_panel.h"
#include "app/job_runner.h"
#include "app/music_drives_panel.h"
#include "app/latest_task.h"
#include "app/observable_text.h"
#include "app/offsite_group.h"
#include "app/prompter.h"
#include "app/qt_text.h"
#include "app/run_outcome.h"
#include "app/screen_fit.h"
#include "app/storage_info.h"
#include "app/vdj_folder_check.h"
#include "app/window_context.h"
#include "deckhort/backups/backup.h"
#include "deckhort/backups/backup_metadata.h"
#include "deckhort/backups/content_hash.h"
#include "deckhort/base/error.h"
#include "deckhort/base/size_text.h"
#include "deckhort/base/text.h"
#include "deckhort/copy/copy_options.h"
#include "deckhort/platform/vdj_running.h"

namespace deckhort::app {

namespace fs = std::filesystem;

namespace {

// Shown in the size and space labels while a measurement runs.
const QString PENDING = QStringLiteral("Berechne…");
const QString UNAVAILABLE = QStringLiteral("-");
// Typing a path gives one measurement once the text has rested this long, not one per key.
constexpr int STORAGE_DELAY_MS = 500;

// An absent figure shows as "-", the same text the labels start with.
QString byte_text(const std::optional<std::int64_t>& bytes) {
  return bytes ? qt_text(format_bytes(*bytes)) : UNAVAILABLE;
}

}  // namespace

// Rounds to the nearest second before splitting: 1499 ms gives "1 s", 1500 ms gives "2 s", and a
// negative duration gives "0 s". From an hour on the seconds are dropped: 3723000 ms is 3723 s, 62
// min, so "1 h 2 min".
std::string duration_text(std::chrono::milliseconds duration) {
  const std::int64_t seconds = std::max<std::int64_t>(0, (duration.count() + 500) / 1000);
  if (seconds < 60) return std::to_string(seconds) + " s";
  const std::int64_t minutes = seconds / 60;
  if (minutes < 60) return std::to_string(minutes) + " min " + std::to_string(seconds % 60) + " s";
  return std::to_string(minutes / 60) + " h " + std::to_string(minutes % 60) + " min";
}

// GB here is 2^30 bytes, so 1320702443 bytes print as "1.23 GB" before the comma replacement.
std::string size_in_gb_text(std::int64_t bytes) {
  constexpr double GB = 1024.0 * 1024.0 * 1024.0;
  char text[32];
  std::snprintf(text, sizeof text, "%.2f GB", static_cast<double>(bytes) / GB);
  std::string shown(text);
  // The formatted decimal point becomes the German decimal comma.
  std::replace(shown.begin(), shown.end(), '.', ',');
  // A small folder reads "0,00 GB" in GB alone: its own unit follows.
  if (bytes < static_cast<std::int64_t>(GB)) shown += " (" + german_bytes(bytes) + ")";
  return shown;
}

// Example: copied 300 with 200 linked gives "Kopiert: 100" and "Verlinkt: 200"; without links the
// "Verlinkt" line is left out.
std::vector<std::string> statistics_entries(const CopyStats& stats, const RunFigures& figures) {
  // Linked files count as saved in `copied`; "Kopiert" names only the files really written.
  std::vector<std::string> entries = {
      "---- Statistik ----",
      "Dateien gesamt: " + std::to_string(stats.total),
      "Kopiert: " + std::to_string(stats.copied - stats.linked),
  };
  if (stats.linked > 0) {
    std::string linked = "Verlinkt: " + std::to_string(stats.linked);
    // Empty when the run linked to nothing or the caller passed the default figures.
    if (!figures.linked_to.empty()) linked += " (mit Backup vom " + figures.linked_to + ")";
    entries.push_back(std::move(linked));
  }
  entries.push_back("Übersprungen: " + std::to_string(stats.skipped));
  entries.push_back("Fehler: " + std::to_string(stats.failed));
  entries.push_back("Größe: " + size_in_gb_text(stats.bytes));
  // Duration, reasons and examples each appear only when present.
  if (figures.duration) entries.push_back("Dauer: " + duration_text(*figures.duration));
  if (!stats.reasons.empty()) entries.push_back("Gründe: " + render_reasons(stats));
  for (const auto& [code, examples] : stats.examples) {
    // A code with no example lines gets no heading either.
    if (examples.empty()) continue;
    entries.push_back("Beispiele " + code + ":");
    for (const auto& example : examples) entries.push_back("  - " + example);
  }
  return entries;
}

// The differing files are counted back into the checked ones; e.g. copied 310, linked 5 and 2
// VERIFY_FAIL give "Geprüft: 307 Dateien (…), 2 Abweichungen".
std::string verify_entry(const CopyStats& stats) {
  const std::int64_t differing = stats.reason_count("VERIFY_FAIL");
  // Linked files are the previous backup's copies, checked when that one was made.
  const std::int64_t checked = stats.copied - stats.linked + differing;
  // Singular "Datei" only for exactly one file.
  std::string entry = "Geprüft: " + std::to_string(checked) + (checked == 1 ? " Datei (" : " Dateien (") +
                      std::string(HASH_ALGORITHM) + "), ";
  if (differing == 0) return entry + "keine Abweichung";
  return entry + std::to_string(differing) + (differing == 1 ? " Abweichung" : " Abweichungen") +
         " (die abweichenden Kopien sind entfernt)";
}

// Any mode other than copy_all counts as linking, so link_previous reads True for it.
std::string linking_options(const BackupLinking& linking) {
  const auto word = [](bool value) { return value ? std::string("True") : std::string("False"); };
  return "link_previous=" + word(linking.mode != BackupLinking::Mode::copy_all) + " verify=" + word(linking.verify);
}

// Only names the tab; its widgets and the members pointing at them stay null until
// _build_tab_backup is called.
BackupTab::BackupTab(WindowContext& context, QWidget* parent) : QWidget(parent), context_(context) {
  setObjectName("tab_backup");
}

void BackupTab::_build_tab_backup() {
  // Parented to the tab, so they go with it; each starts as "-" until the first measurement.
  vdj_size_var = new ObservableText(UNAVAILABLE, this);
  free_space_var = new ObservableText(UNAVAILABLE, this);
  space_hint_var = new ObservableText(QString(), this);

  auto* source = new QGroupBox(QStringLiteral("Quelle"), this);
  auto* grid = new QGridLayout(source);
  grid->setHorizontalSpacing(8);
  grid->addWidget(new QLabel(QStringLiteral("Gefundener VirtualDJ-Ordner:"), source), 0, 0, Qt::AlignLeft);
  auto* vdj_entry = new QLineEdit(source);
  vdj_entry->setObjectName("vdj_folder_entry");
  // The line edits the window-wide folder value, whose changed signal drives the delayed
  // measurement below.
  context_.vdj_folder_var->bind(vdj_entry);
  grid->addWidget(vdj_entry, 0, 1);
  auto* open_button = new QPushButton(QStringLiteral("Ordner öffnen"), source);
  open_button->setObjectName("open_folder_button");
  grid->addWidget(open_button, 0, 2);
  auto* choose_button = new QPushButton(QStringLiteral("Manuell wählen..."), source);
  choose_button->setObjectName("choose_folder_button");
  grid->addWidget(choose_button, 0, 3);

  // Captures grid and source by reference; it is only called while this method builds the box.
  const auto add_value_row = [&](int row, const QString& caption, ObservableText* value, const char* name) {
    grid->addWidget(new QLabel(caption, source), row, 0, Qt::AlignLeft);
    auto* label = new QLabel(source);
    label->setObjectName(name);
    value->bind(label);
    grid->addWidget(label, row, 1, Qt::AlignLeft);
  };
  add_value_row(1, QStringLiteral("VirtualDJ-Ordnergröße:"), vdj_size_var, "vdj_size_label");
  add_value_row(2, QStringLiteral("Freier Speicher auf Tool-Laufwerk:"), free_space_var, "free_space_label");
  auto* hint = new QLabel(source);
  hint->setObjectName("space_hint_label");
  hint->setWordWrap(true);
  hint->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  space_hint_var->bind(hint);
  // No alignment in the cell: an aligned label keeps its one-line width and is clipped; this
  // one takes the four columns' width and wraps the warning into as many lines as it needs.
  grid->addWidget(hint, 3, 0, 1, 4);
  // Only the value column takes spare width, so captions and buttons keep their size.
  grid->setColumnStretch(1, 1);

  link_previous_check_ = new QCheckBox(
      QStringLiteral("Unveränderte Dateien mit dem letzten Backup verknüpfen (spart Platz und Zeit)"), this);
  link_previous_check_->setObjectName("link_previous_check");
  verify_copies_check_ = new QCheckBox(QStringLiteral("Nach dem Kopieren prüfen"), this);
  verify_copies_check_->setObjectName("verify_copies_check");
  // Needs both check boxes made above, since it sets their checked state.
  show_backup_choices(context_.window_settings());

  start_button_ = new QPushButton(QStringLiteral("Vollsicherung starten"), this);
  start_button_->setObjectName("start_backup_button");
  panel_ = new JobPanel(context_.jobs(), QStringLiteral("backup"), 20, true, this);
  panel_->add_action(start_button_);

  // A small screen scrolls the tab instead of cutting off its lower half.
  auto* layout = new QVBoxLayout(scrolled_contents(this));
  layout->setContentsMargins(10, 10, 10, 10);
  layout->addWidget(new BackupFolderLine(context_, this));
  layout->addWidget(source);
  layout->addWidget(link_previous_check_);
  layout->addWidget(verify_copies_check_);
  drives_panel_ = new MusicDrivesPanel(context_, this);
  layout->addWidget(drives_panel_);
  layout->addWidget(panel_, 1);
  layout->addWidget(new OffsiteGroup(context_, this));

  // Requests from typing wait STORAGE_DELAY_MS in the task; direct calls to
  // _update_storage_info_async measure at once.
  storage_task_ = new LatestTask(
      context_.jobs(), STORAGE_DELAY_MS, [this] { _update_storage_info_async(); }, this);
  connect(context_.vdj_folder_var, &ObservableText::changed, storage_task_, &LatestTask::request);
  connect(open_button, &QPushButton::clicked, this, &BackupTab::_open_vdj_folder);
  connect(choose_button, &QPushButton::clicked, this, &BackupTab::_choose_vdj_folder);
  connect(start_button_, &QPushButton::clicked, this, &BackupTab::_run_full_backup);
  // A click changes the settings; the box shows them back (the same value when it was kept).
  connect(link_previous_check_, &QCheckBox::clicked, this, &BackupTab::remember_backup_choices);
  connect(verify_copies_check_, &QCheckBox::clicked, this, &BackupTab::remember_backup_choices);
  // Only the link setting changes the measured figures; a change of the check setting just updates
  // its box.
  context_.watch_window_settings(this, [this](const WindowSettings& before, const WindowSettings& now) {
    show_backup_choices(now);
    // Linked, a backup writes only what differs from the previous one: the figures change.
    if (before.link_unchanged_files != now.link_unchanged_files) _update_storage_info_async();
  });
  // First measurement, for the folder already known when the tab is built.
  _update_storage_info_async();
}

// Without an existing folder only the error box shows; nothing is opened or logged.
void BackupTab::_open_vdj_folder() {
  const auto folder = context_.existing_vdj_folder();
  if (!folder) {
    context_.prompter().show_error(QStringLiteral("Fehler"), QStringLiteral("VirtualDJ-Ordner nicht gefunden."));
    return;
  }
  const auto failure = context_.prompter().open_in_file_manager(qt_text(path_text(*folder)));
  if (failure) {
    // The box in German; the log keeps the system's own words.
    context_._log(panel_->pane(), "Ordner öffnen fehlgeschlagen: " + utf8(*failure));
    context_.prompter().show_error(QStringLiteral("Fehler"), QStringLiteral("Konnte Ordner nicht öffnen\n") +
                                                                 qt_text(german_cause(utf8(*failure))));
  }
}

// A cancelled dialog (empty optional) leaves folder and figures untouched.
void BackupTab::_choose_vdj_folder() {
  context_.prompter().choose_folder(QStringLiteral("VirtualDJ-Ordner wählen"),
                                    folder_chooser_start(context_.vdj_folder_var->get(), StartPlace::home),
                                    [this](std::optional<QString> folder) {
                                      if (!folder) return;
                                      context_.vdj_folder_var->set(*folder);
                                      // Measures at once instead of waiting out the delay that the
                                      // folder's changed signal also requests.
                                      _update_storage_info_async();
                                    });
}

// A blank folder text passes no folder to the measurement, so no folder size is reported for it.
void BackupTab::_update_storage_info_async() {
  const std::string text = context_.vdj_folder_var->utf8();
  std::optional<fs::path> folder;
  if (!is_blank(text)) folder = path_from_utf8(text);
  // The old figures are cleared first so a stale number never shows beside a new folder.
  vdj_size_var->set(PENDING);
  free_space_var->set(PENDING);
  space_hint_var->set(QString());
  std::optional<fs::path> linked_backups_root;
  // Only with linking on does the measurement get the backups root, so it can allow for files the
  // previous backup already holds.
  if (context_.window_settings().link_unchanged_files) linked_backups_root = context_.paths.backups_dir;
  // The free space is the space on the drive the backups go to.
  storage_task_->run(
      [measure = context_.measure_storage, folder = std::move(folder), backups_dir = context_.paths.backups_dir,
       linked_backups_root](const std::atomic<bool>& stop) {
        // The stop flag is handed on so a superseded measurement can give up its walk.
        return measure(folder, backups_dir, linked_backups_root, &stop);
      },
      [this](StorageInfo info) { show_storage(info); });
}

// Both boxes are written together, so each click stores the current state of the other as well.
void BackupTab::remember_backup_choices() {
  WindowSettings settings = context_.window_settings();
  settings.link_unchanged_files = link_previous_check_->isChecked();
  settings.verify_copies = verify_copies_check_->isChecked();
  try {
    context_.set_window_settings(settings);
  } catch (const Error& e) {
    // The choice holds for this session all the same.
    context_.prompter().show_error(QStringLiteral("Fehler"), qt_text(e.what()));
  }
}

void BackupTab::show_backup_choices(const WindowSettings& settings) {
  link_previous_check_->setChecked(settings.link_unchanged_files);
  verify_copies_check_->setChecked(settings.verify_copies);
}

// An empty hint clears the warning row.
void BackupTab::show_storage(const StorageInfo& info) {
  vdj_size_var->set(byte_text(info.folder_size));
  free_space_var->set(byte_text(info.free_space));
  space_hint_var->set(qt_text(info.hint));
}

// Checks the VirtualDJ folder first, then the backup folder; either failure shows an error and
// starts nothing.
void BackupTab::_run_full_backup() {
  const auto folder = context_.existing_vdj_folder();
  if (!folder) {
    context_.prompter().show_error(QStringLiteral("Fehler"),
                                   QStringLiteral("VirtualDJ-Ordner nicht gefunden. Bitte manuell wählen."));
    return;
  }
  if (!backup_folder_usable(context_)) {
    context_.prompter().show_error(QStringLiteral("Fehler"), QStringLiteral("Backup-Ordner nicht erreichbar: ") +
                                                                 qt_text(path_text(context_.paths.backups_dir)));
    return;
  }
  std::vector<Question> questions;
  if (auto question = not_a_vdj_folder_question(*folder)) questions.push_back(std::move(*question));
  // The folder is copied into the continuation, which ask_in_turn runs with the questions gathered
  // here, at most one.
  ask_in_turn(context_.prompter(), std::move(questions), [this, folder = *folder] { _start_full_backup(folder); });
}

void BackupTab::_start_full_backup(const fs::path& folder) {
  // Starting refreshes the figures so they match the disk the backup is about to fill.
  _update_storage_info_async();
  // The path as logged: normalized, with the platform's separators.
  const std::string shown = displayable(path_text(fs::path(folder).lexically_normal().make_preferred()));
  WindowContext& context = context_;
  // Linking and the drive choice are read now, so changing the boxes during the run does not
  // affect it.
  const BackupLinking linking = context_.window_settings().backup_linking();
  // The job body holds the window context by reference and the folder, linking and drive choice by
  // value; the last entry declares that the job reads the folder.
  context_.start_job({"backup",
                      "Starte Vollsicherung von: " + shown,
                      panel_,
                      [&context, folder, linking, drives = drives_panel_->choice()](JobContext& job) {
                        backup_job(job, context, folder, linking, drives);
                      },
                      linking_options(linking),
                      {{folder, FolderUse::reads}}});
}

// Runs as the job body; anything touching widgets or dialogs goes through job.on_ui.
void BackupTab::backup_job(JobContext& job, WindowContext& context, const fs::path& folder,
                           const BackupLinking& linking, const MusicDriveChoice& drives) {
  // The backup goes on: a half-written file is still better saved than not at all.
  if (context.virtualdj_running()) job.log(std::string(VIRTUALDJ_RUNNING_BACKUP_NOTE));
  // Named for the duration of make_full_backup and cleared once it returns.
  job.set_operation("make_full_backup");
  // A steady clock, so the logged duration is not affected by changes of the wall clock.
  const auto started = std::chrono::steady_clock::now();
  const Result result =
      make_full_backup(folder, context.paths.backups_dir, job.copy_options(), BackupKind::backup, linking, drives);
  RunFigures figures;
  figures.duration = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  if (result.details.linked_to) {
    // The linked backup is named by its start time without seconds, or by its folder name when it
    // has no record.
    const BackupFolderInfo linked = read_backup_folder(path_from_utf8(*result.details.linked_to));
    figures.linked_to = linked.metadata ? backup_time_text(linked.metadata->started, false) : linked.name;
  }
  job.set_operation({});
  std::optional<std::string> incomplete;
  // Only a successful run with statistics is checked for an incomplete result.
  if (result.ok && result.details.stats) incomplete = incomplete_line(RunKind::backup, *result.details.stats);
  job.log(result_lines(result.message, incomplete));
  // A stopped run's figures describe a part of the folder: its "Abgebrochen: …" line says it all.
  if (result.details.stats && !result.details.stopped.value_or(false)) {
    for (const auto& entry : statistics_entries(*result.details.stats, figures)) job.log(entry);
    if (linking.verify) job.log(verify_entry(*result.details.stats));
  }
  // Only a successful run refreshes the backup lists; a failed one just shows its message.
  if (result.ok) {
    job.log("Backup: " + result.details.backup_dir.value_or(std::string()));
    if (incomplete) {
      // An incomplete backup is listed but not passed to after_complete_backup.
      job.on_ui([&context, message = incomplete_box_text(*incomplete)] {
        context._refresh_backups();
        context.prompter().show_error(QStringLiteral("Unvollständig"), message);
      });
    } else {
      // Only a complete backup goes off the machine.
      job.on_ui([&context, made = path_from_utf8(*result.details.backup_dir)] {
        context._refresh_backups();
        if (context.after_complete_backup) context.after_complete_backup(made);
      });
    }
  } else {
    // The message is converted here, on the job's thread, and only shown on the UI side.
    job.on_ui([&context, message = qt_text(result.message)] {
      context.prompter().show_error(QStringLiteral("Fehler"), message);
    });
  }
}

}  // namespace deckhort::app
