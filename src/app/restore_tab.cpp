/*
 * Builds the restore tab and runs a restore as a job of its panel. _build_tab_restore lays out the
 * backup choice, the note, the drives list, the offsite group and the job panel, and wires their
 * signals. _run_restore checks the chosen backup and hands its questions to ask_in_turn with
 * _start_restore as the continuation. _start_restore captures the settings as they stand and
 * starts the job. The free line functions give that job's log its lines about the target and the
 * snapshot.
 */
#include "app/restore_tab.h"

#include <filesystem>
#include <string>

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/backup_list.h"
#include "app/backup_selector.h"
#include "app/backup_tab.h"
#include "app/job_panel.h"
#include "app/job_runner.h"
#include "app/music_drives_panel.h"
#include "app/observable_text.h"
#include "app/offsite_snapshots_group.h"
#include "app/prompter.h"
#include "app/prune_dialog.h"
#include "app/qt_text.h"
#include "app/restore_drives_list.h"
#include "app/run_outcome.h"
#include "app/screen_fit.h"
#include "app/vdj_folder_check.h"
#include "app/window_context.h"
#include "deckhort/backups/restore.h"
#include "deckhort/base/text.h"

namespace deckhort::app {

namespace fs = std::filesystem;

namespace {

std::string shown(const fs::path& path) {
  // Works on a copy, normalized and given the platform's separators: on Windows "C:/a/./b" becomes
  // "C:\a\b" before displayable turns it into shown text.
  return displayable(path_text(fs::path(path).lexically_normal().make_preferred()));
}

}  // namespace

std::string restore_target_line(const RestoreRequest& request) {
  const std::string target =
      request.target_vdj_folder.empty() ? "(kein Ordner angegeben)" : shown(request.target_vdj_folder);
  return "Ziel (wird überschrieben): " + target;
}

std::string snapshot_plan_line(const RestoreRequest& request) {
  if (!request.make_target_snapshot) return "Snapshot: keiner (abgewählt)";
  return "Snapshot des Ziels nach: " + shown(request.snapshot_root.value_or(fs::path()));
}

std::string snapshot_result_line(const RestoreRequest& request, const Result& result) {
  // The snapshot path the restore reports comes first. Without one, the line tells a wanted
  // snapshot that was not made apart from one the user unticked.
  if (result.details.target_snapshot) return "Snapshot: " + shown(path_from_utf8(*result.details.target_snapshot));
  return request.make_target_snapshot ? "Snapshot: keiner angelegt" : "Snapshot: keiner (abgewählt)";
}

RestoreTab::RestoreTab(WindowContext& context, QWidget* parent) : QWidget(parent), context_(context) {
  setObjectName("tab_restore");
}

void RestoreTab::_build_tab_restore() {
  auto* choice = new QGroupBox(QStringLiteral("Backup auswählen"), this);
  auto* choice_grid = new QGridLayout(choice);
  restore_combo = new BackupSelector(context_.backups(), choice);
  restore_combo->setObjectName("restore_combo");
  choice_grid->addWidget(restore_combo, 0, 0, Qt::AlignLeft);
  auto* refresh_button = new QPushButton(QStringLiteral("Aktualisieren"), choice);
  refresh_button->setObjectName("restore_refresh_button");
  choice_grid->addWidget(refresh_button, 0, 1, Qt::AlignLeft);
  auto* prune_button = new QPushButton(QStringLiteral("Alte Backups aufräumen …"), choice);
  prune_button->setObjectName("prune_open");
  choice_grid->addWidget(prune_button, 0, 2, Qt::AlignLeft);
  choice_grid->setColumnStretch(3, 1);

  auto* note = new QGroupBox(QStringLiteral("Hinweis"), this);
  auto* note_layout = new QVBoxLayout(note);
  note_layout->addWidget(new QLabel(QStringLiteral("Diese Funktion überschreibt den kompletten VirtualDJ-Ordner.\n"
                                                   "Empfohlen: vorher Ziel-Vollsicherung erstellen."),
                                    note),
                         0, Qt::AlignLeft);

  restore_make_snap_var = new QCheckBox(QStringLiteral("Vorher Ziel-Snapshot anlegen"), this);
  restore_make_snap_var->setObjectName("restore_make_snap_check");
  // Ticked from the start, so a restore saves the current folder first unless the user opts out.
  restore_make_snap_var->setChecked(true);
  auto* restore_button = new QPushButton(QStringLiteral("Wiederherstellen"), this);
  restore_button->setObjectName("restore_button");
  panel_ = new JobPanel(context_.jobs(), QStringLiteral("restore"), 18, true, this);
  panel_->add_action(restore_make_snap_var, 12);
  panel_->add_action(restore_button);

  // A small screen scrolls the tab instead of cutting off its lower half.
  auto* layout = new QVBoxLayout(scrolled_contents(this));
  layout->setContentsMargins(10, 10, 10, 10);
  layout->addWidget(choice);
  layout->addWidget(note);
  drives_list_ = new RestoreDrivesList(context_, this);
  layout->addWidget(drives_list_);
  layout->addWidget(new OffsiteSnapshotsGroup(
      context_, panel_,
      [this](const std::string& name) {
        // Selecting the named backup and calling _run_restore sends an offsite restore through the
        // same checks and questions as the button.
        restore_combo->set_selection(name);
        _run_restore();
      },
      this));
  layout->addWidget(panel_, 1);
  const auto show_drives = [this] {
    // An empty selection, as with no backups listed, leaves the drives list as it was.
    const std::string name = trim(restore_combo->selection());
    if (!name.empty()) drives_list_->show_backup(context_.paths.backups_dir / path_from_utf8(name));
  };
  connect(restore_combo, &BackupSelector::picked, this, show_drives);
  // After the selector has taken its selection from the refreshed list.
  connect(&context_.backups(), &QAbstractItemModel::modelReset, this, show_drives);
  // Called once directly, so the list matches the selection the selector holds when the tab is
  // built, before any signal fires.
  show_drives();

  connect(refresh_button, &QPushButton::clicked, this, [this] { context_._refresh_backups(); });
  connect(restore_button, &QPushButton::clicked, this, &RestoreTab::_run_restore);
  connect(prune_button, &QPushButton::clicked, this, &RestoreTab::_open_prune_dialog);
}

void RestoreTab::_open_prune_dialog() {
  // start_prune_job gets this tab's panel, so the deletion runs as a job of the restore panel.
  auto* dialog = new PruneDialog(window(), context_,
                                 [this](PrunePlan plan) { start_prune_job(context_, panel_, std::move(plan)); });
  dialog->show();
}

void RestoreTab::_run_restore() {
  const std::string name = trim(restore_combo->selection());
  if (name.empty()) {
    context_.prompter().show_error(QStringLiteral("Fehler"), QStringLiteral("Bitte Backup auswählen."));
    return;
  }
  // The backup's copy of the folder lies in its "VirtualDJ" subfolder. A backup without that
  // subfolder is reported missing before any question is asked.
  const fs::path source = context_.paths.backups_dir / path_from_utf8(name) / "VirtualDJ";
  std::error_code ec;
  if (!fs::exists(source, ec)) {
    const std::string shown = displayable(path_text(fs::path(source).lexically_normal().make_preferred()));
    context_.prompter().show_error(QStringLiteral("Fehler"), qt_text("Backup fehlt: " + shown));
    return;
  }
  // Gets the backup folder, the parent of source, and the text to ask when that backup is
  // incomplete.
  std::vector<Question> questions = context_.questions_before_replacing(
      source.parent_path(),
      QStringLiteral("Dieses Backup ist unvollständig: sein Lauf wurde abgebrochen oder ist nicht fertig geworden. "
                     "Trotzdem daraus wiederherstellen?"));
  // A question comes back only for a target that the check does not take for a VirtualDJ folder.
  // It is added before the overwrite warning.
  if (auto question = not_a_vdj_folder_question(path_from_utf8(context_.vdj_folder_var->utf8()))) {
    questions.push_back(std::move(*question));
  }
  // The overwrite warning goes last, so it is the final question before the job.
  questions.push_back(
      {QStringLiteral("Achtung"), QStringLiteral("Das überschreibt den VirtualDJ-Ordner vollständig. Fortfahren?")});
  // name and source are captured by value because the continuation may run after this method has
  // returned.
  ask_in_turn(context_.prompter(), std::move(questions), [this, name, source] { _start_restore(name, source); });
}

void RestoreTab::_start_restore(const std::string& name, const fs::path& source) {
  // The target is the folder text as entered; an empty one names no folder, and the restore
  // reports it missing rather than ever touching the working directory.
  RestoreRequest request;
  request.backup_vdj_folder = source;
  request.target_vdj_folder = path_from_utf8(context_.vdj_folder_var->utf8());
  request.make_target_snapshot = restore_make_snap_var->isChecked();
  // Snapshots go into the backups folder, beside the backups.
  request.snapshot_root = context_.paths.backups_dir;
  // The job body captures only this reference and copied values, not `this`.
  WindowContext& context = context_;
  // The snapshot is a backup of the VirtualDJ folder like any other and follows the Backup tab.
  const BackupLinking snapshot_linking = context_.window_settings().backup_linking();
  // The drives ticked in the list go back; the snapshot saves every drive attached now.
  DriveRestoreChoice drives;
  drives.drives.source = window_drive_roots(context_);
  drives.folders = drives_list_->chosen();
  // The job is registered as writing the target and reading the backup folder. It gets linking
  // options only when a snapshot is made, and an empty string otherwise.
  context_.start_job({"restore", "Starte Restore: " + name, panel_,
                       [&context, request, snapshot_linking, drives](JobContext& job) {
                         job.log(restore_target_line(request));
                         job.log(snapshot_plan_line(request));
                         job.set_operation("restore_full_backup");
                         const Result result =
                             restore_full_backup(request, job.copy_options(), snapshot_linking, drives);
                         job.set_operation({});
                         std::optional<std::string> incomplete;
                         // Only a successful result with copy stats is checked for left-out files;
                         // a failed restore keeps its own message.
                         if (result.ok && result.details.stats) {
                           incomplete = incomplete_line(RunKind::restore, *result.details.stats);
                         }
                         // With files left out, say 305 of 309 copied, the first line of the
                         // message becomes "Wiederherstellung unvollständig: 305 von 309 Dateien
                         // zurückgespielt." and the lines after it stay.
                         job.log(result_lines(result.message, incomplete));
                         job.log(restore_target_line(request));
                         job.log(snapshot_result_line(request, result));
                         // A complete, successful restore ends without a box; a failed or
                         // incomplete one gets an error box.
                         if (result.ok && !incomplete) return;
                         const QString title = incomplete ? QStringLiteral("Unvollständig") : QStringLiteral("Fehler");
                         const QString message =
                             incomplete ? incomplete_box_text(*incomplete) : qt_text(result.message);
                         // Title and message are copied into the lambda, so they outlive this
                         // body's locals.
                         job.on_ui([&context, title, message] { context.prompter().show_error(title, message); });
                       },
                       request.make_target_snapshot ? linking_options(snapshot_linking) : std::string(),
                       {{request.target_vdj_folder, FolderUse::writes}, {source, FolderUse::reads}}});
}

}  // namespace deckhort::app
