#include "app/backup_tab.h"

#include <filesystem>
#include <string>

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/app.h"
#include "app/job_runner.h"
#include "app/log_pane.h"
#include "app/observable_text.h"
#include "app/prompter.h"
#include "app/storage_info.h"
#include "deckhort/backup.h"
#include "deckhort/text.h"
#include "deckhort/utils.h"

namespace deckhort::app {

namespace fs = std::filesystem;

namespace {

const QString PENDING = QStringLiteral("Berechne…");
const QString UNAVAILABLE = QStringLiteral("-");

QString byte_text(const std::optional<std::int64_t>& bytes) {
  return bytes ? QString::fromStdString(format_bytes(*bytes)) : UNAVAILABLE;
}

}  // namespace

std::vector<std::string> statistics_entries(const CopyStats& stats) {
  std::vector<std::string> entries = {
      "---- Statistik ----",
      "Dateien gesamt: " + std::to_string(stats.total),
      "Kopiert: " + std::to_string(stats.copied),
      "Übersprungen: " + std::to_string(stats.skipped),
      "Fehler: " + std::to_string(stats.failed),
  };
  if (!stats.reasons.empty()) entries.push_back("Gründe: " + render_reasons(stats));
  for (const auto& [code, examples] : stats.examples) {
    if (examples.empty()) continue;
    entries.push_back("Beispiele " + code + ":");
    for (const auto& example : examples) entries.push_back("  - " + example);
  }
  return entries;
}

BackupTab::BackupTab(App& app, QWidget* parent) : QWidget(parent), app_(app) {}

void BackupTab::_build_tab_backup() {
  vdj_size_var = new ObservableText(UNAVAILABLE, this);
  free_space_var = new ObservableText(UNAVAILABLE, this);
  space_hint_var = new ObservableText(QString(), this);

  auto* source = new QGroupBox(QStringLiteral("Quelle"), this);
  auto* grid = new QGridLayout(source);
  grid->setHorizontalSpacing(8);
  grid->addWidget(new QLabel(QStringLiteral("Gefundener VirtualDJ-Ordner:"), source), 0, 0, Qt::AlignLeft);
  vdj_entry = new QLineEdit(source);
  vdj_entry->setObjectName("vdj_folder_entry");
  app_.vdj_folder_var->bind(vdj_entry);
  grid->addWidget(vdj_entry, 0, 1);
  open_button = new QPushButton(QStringLiteral("Ordner öffnen"), source);
  open_button->setObjectName("open_folder_button");
  grid->addWidget(open_button, 0, 2);
  choose_button = new QPushButton(QStringLiteral("Manuell wählen..."), source);
  choose_button->setObjectName("choose_folder_button");
  grid->addWidget(choose_button, 0, 3);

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
  space_hint_var->bind(hint);
  grid->addWidget(hint, 3, 0, 1, 4, Qt::AlignLeft);
  grid->setColumnStretch(1, 1);

  start_button = new QPushButton(QStringLiteral("Vollsicherung starten"), this);
  start_button->setObjectName("start_backup_button");
  auto* actions = new QHBoxLayout;
  actions->addWidget(start_button);
  actions->addStretch(1);

  pb_backup = new QProgressBar(this);
  pb_backup->setObjectName("pb_backup");
  pb_backup->setRange(0, 100);
  pb_backup->setValue(0);
  pb_backup->setTextVisible(false);

  log_backup = new LogPane(20, this);
  log_backup->setObjectName("log_backup");

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(10, 10, 10, 10);
  layout->addWidget(source);
  layout->addLayout(actions);
  layout->addWidget(pb_backup);
  layout->addWidget(log_backup, 1);

  connect(open_button, &QPushButton::clicked, this, &BackupTab::_open_vdj_folder);
  connect(choose_button, &QPushButton::clicked, this, &BackupTab::_choose_vdj_folder);
  connect(start_button, &QPushButton::clicked, this, &BackupTab::_run_full_backup);
}

void BackupTab::_open_vdj_folder() {
  const auto folder = app_.existing_vdj_folder();
  if (!folder) {
    app_.prompter().show_error(QStringLiteral("Fehler"), QStringLiteral("VirtualDJ-Ordner nicht gefunden."));
    return;
  }
  const auto failure = app_.prompter().open_in_file_manager(QString::fromStdString(path_text(*folder)));
  if (failure) {
    app_.prompter().show_error(QStringLiteral("Fehler"), QStringLiteral("Konnte Ordner nicht öffnen\n") + *failure);
  }
}

void BackupTab::_choose_vdj_folder() {
  app_.prompter().choose_folder(QStringLiteral("VirtualDJ-Ordner wählen"), app_.vdj_folder_var->get(),
                                [this](std::optional<QString> folder) {
                                  if (!folder) return;
                                  app_.vdj_folder_var->set(*folder);
                                  app_._update_storage_info_async();
                                });
}

void BackupTab::show_storage_pending() {
  vdj_size_var->set(PENDING);
  free_space_var->set(PENDING);
  space_hint_var->set(QString());
}

void BackupTab::show_storage(const StorageInfo& info) {
  vdj_size_var->set(byte_text(info.folder_size));
  free_space_var->set(byte_text(info.free_space));
  space_hint_var->set(QString::fromStdString(info.hint));
}

void BackupTab::_run_full_backup() {
  const auto folder = app_.existing_vdj_folder();
  if (!folder) {
    app_.prompter().show_error(QStringLiteral("Fehler"),
                               QStringLiteral("VirtualDJ-Ordner nicht gefunden. Bitte manuell wählen."));
    return;
  }
  app_._update_storage_info_async();
  const std::string shown = displayable(path_text(fs::path(*folder).lexically_normal().make_preferred()));
  App& app = app_;
  app_._start_job({"backup", "Starte Vollsicherung von: " + shown, log_backup, pb_backup,
                   [&app, folder = *folder, backups_dir = app_.backups_dir](JobContext& job) {
                     _backup_job(job, app, folder, backups_dir);
                   }});
}

void BackupTab::_backup_job(JobContext& job, App& app, const fs::path& folder, const fs::path& backups_dir) {
  job.set_operation("make_full_backup");
  const Result result = make_full_backup(folder, backups_dir, job.copy_options());
  job.set_operation({});
  job.log(result.message);
  if (result.details.stats) {
    for (const auto& entry : statistics_entries(*result.details.stats)) job.log(entry);
  }
  if (result.ok) {
    job.log("Backup: " + result.details.backup_dir.value_or(std::string()));
    job.on_ui([&app] { app._refresh_backups(); });
  } else {
    job.on_ui([&app, message = QString::fromStdString(result.message)] {
      app.prompter().show_error(QStringLiteral("Fehler"), message);
    });
  }
}

}  // namespace deckhort::app
