#pragma once

// The "Backup-Ordner" line of the backup tab: where every backup goes and where every list,
// restore, migration and prune looks (data/backups beside the program at first), "Ändern …"
// to choose another one (an external drive, a network share), remembered in the window's
// settings. A folder that cannot be reached shows as "nicht erreichbar: …"; nothing falls back
// to another folder.

#include <filesystem>

#include <QWidget>

class QLabel;
class QPushButton;

namespace deckhort::app {

class WindowContext;

class BackupFolderLine : public QWidget {
  Q_OBJECT

 public:
  explicit BackupFolderLine(WindowContext& context, QWidget* parent = nullptr);

  // Shows the folder again, reachable or not; true when it is reachable.
  bool _show_backup_folder();
  void _choose_backup_folder();

 private:
  WindowContext& context_;
  QLabel* folder_label_ = nullptr;
  QPushButton* change_button_ = nullptr;
};

// Whether the folder is there to hold backups.
bool backup_folder_reachable(const std::filesystem::path& folder);

// Whether a backup may go to the window's backup folder now: a chosen one must be there (a
// drive that is not attached is never replaced by a new folder at its place); the default
// data/backups is made anew by the backup itself, as at start.
bool backup_folder_usable(const WindowContext& context);

}  // namespace deckhort::app
