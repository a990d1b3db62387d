#pragma once

// The "Vollsicherung" tab: the VirtualDJ folder, its size and the free space on the tool's
// drive, and the full backup with progress, log and statistics.

#include <filesystem>
#include <optional>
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

namespace deckhort::app {

class JobContext;
class JobPanel;
class MusicDrivesPanel;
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
  // After the checks (and the question about a folder that does not look like VirtualDJ's).
  void _start_full_backup(const std::filesystem::path& folder);
  // The job body: the backup, its message and statistics, then the refresh of the selectors.
  static void backup_job(JobContext& job, WindowContext& context, const std::filesystem::path& folder,
                         const BackupLinking& linking, const MusicDriveChoice& drives);

  WindowContext& context_;
  ObservableText* vdj_size_var = nullptr;
  ObservableText* free_space_var = nullptr;
  ObservableText* space_hint_var = nullptr;
  QCheckBox* link_previous_check_ = nullptr;
  QCheckBox* verify_copies_check_ = nullptr;
  MusicDrivesPanel* drives_panel_ = nullptr;
  QPushButton* start_button_ = nullptr;
  JobPanel* panel_ = nullptr;
  LatestTask* storage_task_ = nullptr;
};

// What the statistics block says beyond the copy's figures.
struct RunFigures {
  std::optional<std::chrono::milliseconds> duration;
  std::string linked_to;  // "15.12.2026 18:43": when the backup linked to was made
};

// "12 s", "3 min 5 s", "1 h 2 min".
std::string duration_text(std::chrono::milliseconds duration);
// "1,23 GB"; below 1 GB with the size in its own unit: "0,05 GB (52,1 MB)".
std::string size_in_gb_text(std::int64_t bytes);

// The statistics entries of a finished copy run, in the order they are logged.
std::vector<std::string> statistics_entries(const CopyStats& stats, const RunFigures& figures = {});

// "Geprüft: 307 Dateien (XXH3-128), keine Abweichung": what "Nach dem Kopieren prüfen" checked.
std::string verify_entry(const CopyStats& stats);

// "link_previous=True verify=False": the Backup tab's choices for the options line of a run.
std::string linking_options(const BackupLinking& linking);

}  // namespace deckhort::app
