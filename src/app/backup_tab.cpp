#include "app/backup_tab.h"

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

#include "app/job_panel.h"
#include "app/job_runner.h"
#include "app/latest_task.h"
#include "app/observable_text.h"
#include "app/prompter.h"
#include "app/qt_text.h"
#include "app/storage_info.h"
#include "app/window_context.h"
#include "deckhort/backups/backup.h"
#include "deckhort/base/error.h"
#include "deckhort/base/size_text.h"
#include "deckhort/base/text.h"
#include "deckhort/copy/copy_options.h"
#include "deckhort/platform/vdj_running.h"

namespace deckhort::app {

namespace fs = std::filesystem;

namespace {

const QString PENDING = QStringLiteral("Berechne…");
const QString UNAVAILABLE = QStringLiteral("-");
// Typing a path gives one measurement once the text has rested this long, not one per key.
constexpr int STORAGE_DELAY_MS = 500;

QString byte_text(const std::optional<std::int64_t>& bytes) {
  return bytes ? qt_text(format_bytes(*bytes)) : UNAVAILABLE;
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

BackupTab::BackupTab(WindowContext& context, QWidget* parent) : QWidget(parent), context_(context) {
  setObjectName("tab_backup");
}

void BackupTab::_build_tab_backup() {
  vdj_size_var = new ObservableText(UNAVAILABLE, this);
  free_space_var = new ObservableText(UNAVAILABLE, this);
  space_hint_var = new ObservableText(QString(), this);

  auto* source = new QGroupBox(QStringLiteral("Quelle"), this);
  auto* grid = new QGridLayout(source);
  grid->setHorizontalSpacing(8);
  grid->addWidget(new QLabel(QStringLiteral("Gefundener VirtualDJ-Ordner:"), source), 0, 0, Qt::AlignLeft);
  auto* vdj_entry = new QLineEdit(source);
  vdj_entry->setObjectName("vdj_folder_entry");
  context_.vdj_folder_var->bind(vdj_entry);
  grid->addWidget(vdj_entry, 0, 1);
  auto* open_button = new QPushButton(QStringLiteral("Ordner öffnen"), source);
  open_button->setObjectName("open_folder_button");
  grid->addWidget(open_button, 0, 2);
  auto* choose_button = new QPushButton(QStringLiteral("Manuell wählen..."), source);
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
  hint->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  space_hint_var->bind(hint);
  // No alignment in the cell: an aligned label keeps its one-line width and is clipped; this
  // one takes the four columns' width and wraps the warning into as many lines as it needs.
  grid->addWidget(hint, 3, 0, 1, 4);
  grid->setColumnStretch(1, 1);

  link_previous_check_ = new QCheckBox(
      QStringLiteral("Unveränderte Dateien mit dem letzten Backup verknüpfen (spart Platz und Zeit)"), this);
  link_previous_check_->setObjectName("link_previous_check");
  verify_copies_check_ = new QCheckBox(QStringLiteral("Nach dem Kopieren prüfen"), this);
  verify_copies_check_->setObjectName("verify_copies_check");
  show_backup_choices(context_.window_settings());

  start_button_ = new QPushButton(QStringLiteral("Vollsicherung starten"), this);
  start_button_->setObjectName("start_backup_button");
  panel_ = new JobPanel(context_.jobs(), QStringLiteral("backup"), 20, true, this);
  panel_->add_action(start_button_);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(10, 10, 10, 10);
  layout->addWidget(source);
  layout->addWidget(link_previous_check_);
  layout->addWidget(verify_copies_check_);
  layout->addWidget(panel_, 1);

  storage_task_ = new LatestTask(
      context_.jobs(), STORAGE_DELAY_MS, [this] { _update_storage_info_async(); }, this);
  connect(context_.vdj_folder_var, &ObservableText::changed, storage_task_, &LatestTask::request);
  connect(open_button, &QPushButton::clicked, this, &BackupTab::_open_vdj_folder);
  connect(choose_button, &QPushButton::clicked, this, &BackupTab::_choose_vdj_folder);
  connect(start_button_, &QPushButton::clicked, this, &BackupTab::_run_full_backup);
  // A click changes the settings; the box shows them back (the same value when it was kept).
  connect(link_previous_check_, &QCheckBox::clicked, this, &BackupTab::remember_backup_choices);
  connect(verify_copies_check_, &QCheckBox::clicked, this, &BackupTab::remember_backup_choices);
  context_.watch_window_settings(this, [this](const WindowSettings& before, const WindowSettings& now) {
    show_backup_choices(now);
    // Linked, a backup writes only what differs from the previous one: the figures change.
    if (before.link_unchanged_files != now.link_unchanged_files) _update_storage_info_async();
  });
  _update_storage_info_async();
}

void BackupTab::_open_vdj_folder() {
  const auto folder = context_.existing_vdj_folder();
  if (!folder) {
    context_.prompter().show_error(QStringLiteral("Fehler"), QStringLiteral("VirtualDJ-Ordner nicht gefunden."));
    return;
  }
  const auto failure = context_.prompter().open_in_file_manager(qt_text(path_text(*folder)));
  if (failure) {
    context_.prompter().show_error(QStringLiteral("Fehler"), QStringLiteral("Konnte Ordner nicht öffnen\n") + *failure);
  }
}

void BackupTab::_choose_vdj_folder() {
  context_.prompter().choose_folder(QStringLiteral("VirtualDJ-Ordner wählen"), context_.vdj_folder_var->get(),
                                    [this](std::optional<QString> folder) {
                                      if (!folder) return;
                                      context_.vdj_folder_var->set(*folder);
                                      _update_storage_info_async();
                                    });
}

void BackupTab::_update_storage_info_async() {
  const std::string text = context_.vdj_folder_var->utf8();
  std::optional<fs::path> folder;
  if (!is_blank(text)) folder = path_from_utf8(text);
  vdj_size_var->set(PENDING);
  free_space_var->set(PENDING);
  space_hint_var->set(QString());
  std::optional<fs::path> linked_backups_root;
  if (context_.window_settings().link_unchanged_files) linked_backups_root = context_.paths.backups_dir;
  storage_task_->run(
      [measure = context_.measure_storage, folder = std::move(folder), app_dir = context_.paths.base_dir,
       linked_backups_root](const std::atomic<bool>& stop) {
        return measure(folder, app_dir, linked_backups_root, &stop);
      },
      [this](StorageInfo info) { show_storage(info); });
}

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

void BackupTab::show_storage(const StorageInfo& info) {
  vdj_size_var->set(byte_text(info.folder_size));
  free_space_var->set(byte_text(info.free_space));
  space_hint_var->set(qt_text(info.hint));
}

void BackupTab::_run_full_backup() {
  const auto folder = context_.existing_vdj_folder();
  if (!folder) {
    context_.prompter().show_error(QStringLiteral("Fehler"),
                                   QStringLiteral("VirtualDJ-Ordner nicht gefunden. Bitte manuell wählen."));
    return;
  }
  _update_storage_info_async();
  const std::string shown = displayable(path_text(fs::path(*folder).lexically_normal().make_preferred()));
  WindowContext& context = context_;
  context_.start_job({"backup",
                      "Starte Vollsicherung von: " + shown,
                      panel_,
                      [&context, folder = *folder, linking = context_.window_settings().backup_linking()](
                          JobContext& job) { backup_job(job, context, folder, linking); },
                      {{*folder, FolderUse::reads}}});
}

void BackupTab::backup_job(JobContext& job, WindowContext& context, const fs::path& folder,
                           const BackupLinking& linking) {
  // The backup goes on: a half-written file is still better saved than not at all.
  if (context.virtualdj_running()) job.log(std::string(VIRTUALDJ_RUNNING_BACKUP_NOTE));
  job.set_operation("make_full_backup");
  const Result result =
      make_full_backup(folder, context.paths.backups_dir, job.copy_options(), BackupKind::backup, linking);
  job.set_operation({});
  job.log(result.message);
  // A stopped run's figures describe a part of the folder: its "Abgebrochen: …" line says it all.
  if (result.details.stats && !result.details.stopped.value_or(false)) {
    for (const auto& entry : statistics_entries(*result.details.stats)) job.log(entry);
  }
  if (result.ok) {
    job.log("Backup: " + result.details.backup_dir.value_or(std::string()));
    job.on_ui([&context] { context._refresh_backups(); });
  } else {
    job.on_ui([&context, message = qt_text(result.message)] {
      context.prompter().show_error(QStringLiteral("Fehler"), message);
    });
  }
}

}  // namespace deckhort::app
