#pragma once

// The "Vollsicherung" tab: the VirtualDJ folder, its size and the free space on the tool's
// drive, and the full backup with progress, log and statistics.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <QWidget>

#include "deckhort/backups/backup_linker.h"
#include "deckhort/backups/drive_backup.h"
#include "deckhort/base/result.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace deckhort::app {

class JobContext;
class JobPanel;
class MusicDrivesPanel;
class ObservableText;
class WindowContext;
struct StorageInfo;

class BackupTab : public QWidget {
  Q_OBJECT

 public:
  explicit BackupTab(WindowContext& context, QWidget* parent = nullptr);

  void _build_tab_backup();
  void _open_vdj_folder();
  void _choose_vdj_folder();
  void _run_full_backup();
  // Measures the folder and the free space on a worker; the newest measurement wins.
  void _update_storage_info_async();
  // Keeps the two check boxes' state in the window's settings and in data/config.
  void _remember_backup_choices();

 private:
  void show_storage(const StorageInfo& info);
  // The job body: the backup, its message and statistics, then the refresh of the selectors.
  static void _backup_job(JobContext& job, WindowContext& context, const std::filesystem::path& folder,
                          const BackupLinking& linking, const MusicDriveChoice& drives);

  WindowContext& context_;
  ObservableText* vdj_size_var = nullptr;
  ObservableText* free_space_var = nullptr;
  ObservableText* space_hint_var = nullptr;
  QCheckBox* link_previous_check = nullptr;
  QCheckBox* verify_copies_check = nullptr;
  MusicDrivesPanel* drives_panel_ = nullptr;
  QPushButton* start_button = nullptr;
  JobPanel* panel_ = nullptr;
  QTimer* storage_delay_ = nullptr;  // the folder text has stopped changing
  std::uint64_t storage_request_ = 0;
};

// The statistics entries of a finished copy run, in the order they are logged.
std::vector<std::string> statistics_entries(const CopyStats& stats);

}  // namespace deckhort::app
