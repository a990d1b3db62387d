#pragma once

// The music drives of the backup chosen on the restore tab, each with a check box: the drive
// copies that go back onto their drives with the home folder.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <QWidget>

#include "deckhort/backups/drive_record.h"

class QCheckBox;
class QLabel;
class QVBoxLayout;

namespace deckhort::app {

class WindowContext;

class RestoreDrivesList : public QWidget {
  Q_OBJECT

 public:
  explicit RestoreDrivesList(WindowContext& context, QWidget* parent = nullptr);

  // Reads the backup's record on a worker and lists its drives; the newest choice wins.
  void show_backup(const std::filesystem::path& backup_dir);
  // The folders below drives/ whose box is ticked.
  std::vector<std::string> chosen() const;

 private:
  void show_drives(const std::vector<DriveCopyRecord>& drives);

  WindowContext& context_;
  QLabel* caption_ = nullptr;
  QVBoxLayout* boxes_layout_ = nullptr;
  std::vector<std::pair<std::string, QCheckBox*>> boxes_;
  std::uint64_t request_ = 0;
};

// "MUSIK (E:) – 1.204 Songs", with "(aus dem Backup vom …)" for a copy carried over.
std::string restore_drive_text(const DriveCopyRecord& drive);

}  // namespace deckhort::app
