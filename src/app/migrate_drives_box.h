#pragma once

// The music drives on the Migration tab, below the track database step: each drive database of
// the chosen backup with its song folders, and the new root its paths move to, filled in when
// the same drive is attached under another root now ("E:\" -> "F:\"). Emptied, a row keeps the
// drive's paths as they are.

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <QWidget>

#include "app/database_dialog_drives.h"
#include "deckhort/backups/drive_move.h"

class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace deckhort::app {

class WindowContext;

class MigrateDrivesBox : public QWidget {
  Q_OBJECT

 public:
  explicit MigrateDrivesBox(WindowContext& context, QWidget* parent = nullptr);

  // Looks at the backup's drive databases and the drives attached now on a worker; the newest
  // choice wins.
  void show_backup(const std::filesystem::path& backup_dir);
  // One rule per drive as the rows stand (none for an emptied row).
  std::vector<DriveDatabaseRules> rules() const;
  // The root in each row, and the roots settled in the "Pfade anpassen …" dialog: they stay for
  // this backup's rows, also when its drives are looked at again.
  std::vector<DriveNewRoot> new_roots() const;
  void set_new_roots(const std::vector<DriveNewRoot>& roots);

 private:
  struct Row {
    DriveCopyRecord drive;
    QLineEdit* new_root = nullptr;
    QLabel* text = nullptr;
  };
  void show_offers(const std::vector<DriveDatabaseOffer>& offers);

  WindowContext& context_;
  QLabel* caption_ = nullptr;
  QVBoxLayout* rows_layout_ = nullptr;
  std::vector<Row> rows_;
  std::uint64_t request_ = 0;
  std::filesystem::path shown_backup_;
  std::vector<DriveNewRoot> settled_;  // for shown_backup_
};

// "MUSIK (E:) – 1.204 Songs, jetzt F:" / "… nicht angeschlossen".
std::string migrate_drive_text(const DriveDatabaseOffer& offer);

}  // namespace deckhort::app
