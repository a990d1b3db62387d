#pragma once

// The "Vollsicherung" tab: the VirtualDJ folder, its size and the free space on the tool's
// drive, and the full backup with progress, log and statistics.

#include <filesystem>
#include <string>
#include <vector>

#include <QWidget>

#include "deckhort/result.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace deckhort::app {

class App;
class JobContext;
class ObservableText;
struct StorageInfo;

class BackupTab : public QWidget {
  Q_OBJECT

 public:
  explicit BackupTab(App& app, QWidget* parent = nullptr);

  void _build_tab_backup();
  void _open_vdj_folder();
  void _choose_vdj_folder();
  void _run_full_backup();

  // The storage computation's two ends on the UI thread.
  void show_storage_pending();
  void show_storage(const StorageInfo& info);

  ObservableText* vdj_size_var = nullptr;
  ObservableText* free_space_var = nullptr;
  ObservableText* space_hint_var = nullptr;
  QLineEdit* vdj_entry = nullptr;
  QPushButton* open_button = nullptr;
  QPushButton* choose_button = nullptr;
  QPushButton* start_button = nullptr;
  QProgressBar* pb_backup = nullptr;
  QPlainTextEdit* log_backup = nullptr;

 private:
  // The job body: the backup, its message and statistics, then the refresh of the selectors.
  static void _backup_job(JobContext& job, App& app, const std::filesystem::path& folder,
                          const std::filesystem::path& backups_dir);

  App& app_;
};

// The statistics entries of a finished copy run, in the order they are logged.
std::vector<std::string> statistics_entries(const CopyStats& stats);

}  // namespace deckhort::app
