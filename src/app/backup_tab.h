#pragma once

// The "Vollsicherung" tab: the VirtualDJ folder, its size and the free space on the tool's
// drive, and the full backup with progress, log and statistics.

#include <filesystem>
#include <string>
#include <vector>

#include <QWidget>

#include "deckhort/backups/backup_linker.h"
#include "deckhort/base/result.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace deckhort::app {

class JobContext;
class JobPanel;
class LatestTask;
class ObservableText;
class WindowContext;
struct StorageInfo;
struct WindowSettings;

class BackupTab : public QWidget {
  Q_OBJECT

 public:
  explicit BackupTab(WindowContext& context, QWidget* parent = nullptr);

  void _build_tab_backup();
  void _open_vdj_folder();
  void _choose_vdj_folder();
  void _run_full_backup();
  // Measures the folder and the free space on a worker; the newest measurement wins, and the
  // one before it stops walking.
  void _update_storage_info_async();

 private:
  // The two check boxes' state becomes the window's settings (kept in data/config).
  void remember_backup_choices();
  // The boxes follow the window's settings, whoever changed them.
  void show_backup_choices(const WindowSettings& settings);
  void show_storage(const StorageInfo& info);
  // The job body: the backup, its message and statistics, then the refresh of the selectors.
  static void backup_job(JobContext& job, WindowContext& context, const std::filesystem::path& folder,
                         const BackupLinking& linking);

  WindowContext& context_;
  ObservableText* vdj_size_var = nullptr;
  ObservableText* free_space_var = nullptr;
  ObservableText* space_hint_var = nullptr;
  QCheckBox* link_previous_check_ = nullptr;
  QCheckBox* verify_copies_check_ = nullptr;
  QPushButton* start_button_ = nullptr;
  JobPanel* panel_ = nullptr;
  LatestTask* storage_task_ = nullptr;
};

// The statistics entries of a finished copy run, in the order they are logged.
std::vector<std::string> statistics_entries(const CopyStats& stats);

}  // namespace deckhort::app
