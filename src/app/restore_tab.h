#pragma once

// The "Vollbackup wiederherstellen" tab: copies a chosen backup back over the VirtualDJ folder,
// after a confirmation and, by default, a snapshot of its current state.

#include <filesystem>
#include <string>

#include <QWidget>

class QCheckBox;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace deckhort::app {

class App;
class BackupSelector;

class RestoreTab : public QWidget {
  Q_OBJECT

 public:
  explicit RestoreTab(App& app, QWidget* parent = nullptr);

  void _build_tab_restore();
  void _run_restore();

  BackupSelector* restore_combo = nullptr;  // its selection is restore_sel
  QCheckBox* restore_make_snap_var = nullptr;
  QPushButton* refresh_button = nullptr;
  QPushButton* restore_button = nullptr;
  QProgressBar* pb_restore = nullptr;
  QPlainTextEdit* log_restore = nullptr;

 private:
  // After the confirmation: the job with the target and the snapshot option as they stand now.
  void _start_restore(const std::string& name, const std::filesystem::path& source);

  App& app_;
};

}  // namespace deckhort::app
