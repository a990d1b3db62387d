#pragma once

// The "Pfade anpassen …" dialog of the Migration tab: every track database of the backup, the
// home folder's first and then each music drive's, grouped by drive. For the home database the
// folders it keeps its songs in, a new folder for each, and a live preview of what moving it onto
// this computer would do (worked out beside the window; when the user types on, only the newest
// edit's preview is shown). For each drive one rule, its root at backup time -> its root now,
// filled in when the same drive is attached under another root.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QDialog>

#include "app/database_dialog_drives.h"
#include "deckhort/backups/backup_databases.h"
#include "deckhort/backups/migration.h"
#include "deckhort/track_database/move_plan.h"
#include "deckhort/track_database/prefixes.h"
#include "deckhort/track_database/remap_rules.h"
#include "deckhort/track_database/track_database.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QTableWidget;

namespace deckhort::app {

class JobRunner;
class LatestTask;
class Prompter;

// What the user settled on in the dialog; the migration's database step takes it.
struct DatabaseDialogChoice {
  DatabaseMoveChoice home;
  std::vector<DriveNewRoot> drives;  // the root typed for each drive of the backup
};

// What the dialog shows: the backup's databases, and whether the drives are left out of the
// migration (the window's "Datenbanken der Musik-Laufwerke mitsichern" is off).
struct DatabaseDialogInput {
  BackupDatabases databases;
  bool drives_left_out = false;
};

class DatabaseDialog : public QDialog {
  Q_OBJECT

 public:
  // `initial` fills the new prefixes of the rows whose old prefix it names, and the roots of the
  // drives it names (the others take the root offered). `on_apply` gets the choice when the user
  // confirms it.
  DatabaseDialog(QWidget* parent, JobRunner& jobs, Prompter& prompter, DatabaseDialogInput input,
                 const DatabaseDialogChoice& initial, std::function<void(DatabaseDialogChoice)> on_apply);
  ~DatabaseDialog() override;

  // The home database's rows with a usable new prefix, as rules in row order.
  DatabaseMoveChoice choice() const;
  // The root typed for each drive, in the backup record's order.
  std::vector<DriveNewRoot> drive_roots() const;

 private:
  void build(const DatabaseDialogChoice& initial);
  QWidget* build_drives(const DatabaseDialogChoice& initial);
  void add_row(int row, const PrefixGroup& group, const std::string& new_prefix);
  void choose_folder(int row);
  // After each edit: checks the rows at once, and starts a preview once typing rests.
  void rules_edited();
  void start_preview();
  void show_preview(const TrackMoveCounts& counts);
  void apply();

  JobRunner& jobs_;
  Prompter& prompter_;
  DatabaseDialogInput input_;
  std::function<void(DatabaseDialogChoice)> on_apply_;
  std::vector<DriveRuleGroup*> drive_groups_;
  QTableWidget* table_ = nullptr;
  QCheckBox* backup_wins_ = nullptr;
  QLabel* summary_ = nullptr;
  QLabel* problem_ = nullptr;
  QPushButton* apply_button_ = nullptr;
  LatestTask* preview_task_ = nullptr;
  // For each rule of the preview running now, the row it came from.
  std::vector<int> preview_rows_;
  // Whether the rows are free of problems; the dialog's choice can only be confirmed then.
  bool rules_usable_ = true;
};

}  // namespace deckhort::app
