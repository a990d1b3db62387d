#pragma once

// The "Pfade anpassen …" dialog of the Migration tab: the folders the backup's track database
// (database.xml) keeps its songs in, a new folder for each, and a live preview of what moving
// the database onto this computer would do. The preview is worked out beside the window; when
// the user types on, only the newest edit's preview is shown.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QDialog>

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
// The backup's database with its prefixes, and the target's database when it has one.
struct DatabaseSources {
  std::shared_ptr<const TrackDatabase> backup;
  std::shared_ptr<const TrackDatabase> target;
  PrefixListing prefixes;
};

// Reads both files (the target's only when it exists). Throws TrackDatabaseRefused naming the
// file and the fault.
DatabaseSources read_database_sources(const std::filesystem::path& backup_database,
                                      const std::filesystem::path& target_database);

class DatabaseDialog : public QDialog {
  Q_OBJECT

 public:
  // `initial` fills the new prefixes of the rows whose old prefix it names. `on_apply` gets the
  // choice when the user confirms it.
  DatabaseDialog(QWidget* parent, JobRunner& jobs, Prompter& prompter, DatabaseSources sources,
                 const DatabaseMoveChoice& initial, std::function<void(DatabaseMoveChoice)> on_apply);
  ~DatabaseDialog() override;

  // The rows with a usable new prefix, as rules in row order.
  DatabaseMoveChoice choice() const;

 private:
  void build(const DatabaseMoveChoice& initial);
  void add_row(int row, const PrefixGroup& group, const std::string& new_prefix);
  void choose_folder(int row);
  // After each edit: checks the rows at once, and starts a preview once typing rests.
  void rules_edited();
  void start_preview();
  void show_preview(const TrackMoveCounts& counts);
  void apply();

  JobRunner& jobs_;
  Prompter& prompter_;
  DatabaseSources sources_;
  std::function<void(DatabaseMoveChoice)> on_apply_;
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
