/*
 * Builds the Migration tab's database row: a check box decides whether the database moves, and a
 * button reads the selected backup's database off the UI thread and then opens DatabaseDialog with
 * the rules to start from. The rules the dialog confirms are kept in choice_, together with the
 * backup source they were confirmed for, and stored through remember_path_rules. step() hands them
 * to the migration only while the selected backup still has that same source. The loading_ counter
 * keeps the busy cursor on and the button disabled until the last reading has returned.
 */
#include "app/database_step.h"

#include <exception>
#include <string>
#include <system_error>
#include <utility>

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>

#include "app/job_runner.h"
#include "app/migrate_drives_box.h"
#include "app/music_drives_panel.h"
#include "app/observable_text.h"
#include "app/prompter.h"
#include "app/qt_text.h"
#include "app/remembered_path_rules.h"
#include "app/window_context.h"
#include "app/window_settings.h"
#include "deckhort/base/error.h"
#include "deckhort/base/text.h"
#include "deckhort/track_database/database_move.h"

namespace deckhort::app {

namespace fs = std::filesystem;

namespace {

constexpr const char* DATABASE_FILE = "database.xml";

}  // namespace

DatabaseMoveRow::DatabaseMoveRow(WindowContext& context, std::function<std::optional<fs::path>()> backup_folder,
                                 MigrateDrivesBox& drives, QWidget* parent)
    : QWidget(parent), context_(context), backup_folder_(std::move(backup_folder)), drives_(drives) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  transfer_ = new QCheckBox(QStringLiteral("database.xml übertragen (Pfade anpassen …)"), this);
  transfer_->setObjectName("database_transfer");
  transfer_->setChecked(true);
  open_button_ = new QPushButton(QStringLiteral("Pfade anpassen …"), this);
  open_button_->setObjectName("database_open");
  row->addWidget(transfer_);
  row->addSpacing(10);
  row->addWidget(open_button_);
  row->addStretch(1);
  connect(open_button_, &QPushButton::clicked, this, &DatabaseMoveRow::_open_database_dialog);
}

std::optional<DatabaseMoveChoice> DatabaseMoveRow::step() const {
  if (!transfer_->isChecked()) return std::nullopt;
  // Rules confirmed for the backups of another folder do not fit this backup's paths.
  const auto backup = backup_folder_();
  // With no backup, or with a source other than choice_source_, the result is an empty choice
  // rather than nothing: the database still moves, only without path rules. Two empty sources
  // compare equal, so the session's choice_ is used then.
  if (!backup || backup_source_of(*backup) != choice_source_) return DatabaseMoveChoice{};
  return choice_;
}

void DatabaseMoveRow::_open_database_dialog() {
  const auto backup = backup_folder_();
  if (!backup) {
    context_.prompter().show_error(QStringLiteral("Fehler"), QStringLiteral("Bitte zuerst ein Backup auswählen."));
    return;
  }
  // The backup keeps its database under VirtualDJ/database.xml. The error_code overload keeps a
  // failing check from throwing, and a failed check counts as not found.
  const fs::path backup_database = *backup / "VirtualDJ" / DATABASE_FILE;
  std::error_code ec;
  if (!fs::is_regular_file(backup_database, ec)) {
    context_.prompter().show_error(QStringLiteral("Fehler"),
                                   qt_shown("database.xml im Backup nicht gefunden: " + path_text(backup_database)));
    return;
  }
  // The rules confirmed for this backup's source in this session, else those kept from before.
  const std::optional<std::string> source = backup_source_of(*backup);
  // initial always takes the drives' roots from drives_. Only its home rules change when this
  // backup's source differs from the one choice_ was confirmed for; they fall back to the rules
  // remembered for that source, or to an empty choice.
  DatabaseDialogChoice initial{choice_, drives_.new_roots()};
  if (source != choice_source_) {
    initial.home = source ? remembered_path_rules(context_.paths.config_dir, *source).value_or(DatabaseMoveChoice{})
                          : DatabaseMoveChoice{};
  }
  // Without a target folder there is nothing to merge into: the preview shows the database alone.
  const auto target = context_.existing_vdj_folder();
  // An empty path goes on to read_backup_databases when there is no target folder.
  const fs::path target_database = target ? *target / DATABASE_FILE : fs::path();

  // A database of many thousand songs takes a moment to read: beside the window, and the dialog
  // opens once it is done.
  if (loading_++ == 0) {
    setCursor(Qt::BusyCursor);
    open_button_->setEnabled(false);
  }
  struct Loaded {
    DatabaseDialogInput input;
    std::string error;
  };
  // The drives are looked for only when the migration takes them.
  std::optional<DriveRootSource> drive_roots;
  // The drive roots are gathered here on the UI thread and scanned in the worker. drive_roots
  // stays empty when the setting is off, and the worker then marks the input as drives_left_out.
  if (context_.window_settings().back_up_music_drives) drive_roots = window_drive_roots(context_);
  // self turns null if the row is destroyed before a callback runs, including the dialog's later
  // one; each callback checks it before touching the row.
  QPointer<DatabaseMoveRow> self(this);
  context_.jobs().run_then_callback(
      this,
      [backup_dir = *backup, target_database, drive_roots = std::move(drive_roots)] {
        Loaded loaded;
        try {
          const MusicDriveScan attached = drive_roots ? find_music_drives(*drive_roots) : MusicDriveScan{};
          loaded.input.databases = read_backup_databases(backup_dir, target_database, attached);
          loaded.input.drives_left_out = !drive_roots;
        } catch (const TrackDatabaseRefused& e) {
          loaded.error = e.what();
        }
        return loaded;
      },
      [self, source, initial = std::move(initial)](Loaded loaded) {
        if (!self) return;
        // loading_done runs before the error check, so a refused reading also restores the cursor
        // and the button.
        self->loading_done();
        if (!loaded.error.empty()) {
          self->context_.prompter().show_error(QStringLiteral("Fehler"), qt_shown(loaded.error));
          return;
        }
        // The dialog is parented to the window and reports through its callback: the drive roots
        // go to drives_, and the home rules go to confirmed with the source captured when the
        // reading started.
        auto* dialog =
            new DatabaseDialog(self->window(), self->context_.jobs(), self->context_.prompter(),
                               std::move(loaded.input), initial, [self, source](DatabaseDialogChoice chosen) {
                                 if (!self) return;
                                 self->drives_.set_new_roots(chosen.drives);
                                 self->confirmed(source, std::move(chosen.home));
                               });
        dialog->show();
      });
}

void DatabaseMoveRow::confirmed(const std::optional<std::string>& source, DatabaseMoveChoice chosen) {
  // choice_ and choice_source_ change together. A backup without a source keeps its rules for this
  // session only, because nothing is stored without a source to file them under.
  choice_ = std::move(chosen);
  choice_source_ = source;
  if (!source) return;
  try {
    remember_path_rules(context_.paths.config_dir, *source, choice_);
  } catch (const Error& e) {
    // The rules hold for this session all the same.
    context_.prompter().show_error(QStringLiteral("Fehler"), qt_shown(e.what()));
  }
}

void DatabaseMoveRow::loading_done() {
  // The call returns while other readings still run; the last one to end restores the cursor and
  // re-enables the button.
  if (--loading_ > 0) return;
  unsetCursor();
  open_button_->setEnabled(true);
}

}  // namespace deckhort::app
