#pragma once

// The Migration tab's track database step: the check box "database.xml übertragen" with the
// button that opens the dialog for new folders. The dialog's rules for the home database hold for
// the backups of one source; they are kept in data/config and offered again for that source's
// backups. The roots it settles for the music drives go to the tab's drive rows.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <QWidget>

#include "app/database_dialog.h"

class QCheckBox;
class QPushButton;

namespace deckhort::app {

class MigrateDrivesBox;
class WindowContext;

class DatabaseMoveRow : public QWidget {
  Q_OBJECT

 public:
  // `backup_folder` gives the selected backup folder, when one is selected and exists. `drives`
  // holds the drives' roots the dialog starts from and takes what it settles.
  DatabaseMoveRow(WindowContext& context, std::function<std::optional<std::filesystem::path>()> backup_folder,
                  MigrateDrivesBox& drives, QWidget* parent = nullptr);

  // What the migration does with the database: nothing when the box is off; otherwise the
  // choice of the dialog (no rules when it was never confirmed).
  std::optional<DatabaseMoveChoice> step() const;
  void _open_database_dialog();

 private:
  void loading_done();
  // The dialog's rules for the backups of `source`: used by the migration and kept in data/config.
  void confirmed(const std::optional<std::string>& source, DatabaseMoveChoice chosen);

  WindowContext& context_;
  std::function<std::optional<std::filesystem::path>()> backup_folder_;
  MigrateDrivesBox& drives_;
  QCheckBox* transfer_ = nullptr;
  QPushButton* open_button_ = nullptr;
  DatabaseMoveChoice choice_;
  std::optional<std::string> choice_source_;  // the backup source choice_ was confirmed for
  int loading_ = 0;                           // readings for the dialog still running
};

}  // namespace deckhort::app
