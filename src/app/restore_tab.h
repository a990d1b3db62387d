#pragma once

// The "Vollbackup wiederherstellen" tab: copies a chosen backup back over the VirtualDJ folder,
// after a confirmation and, by default, a snapshot of its current state.

#include <filesystem>
#include <string>

#include <QWidget>

class QCheckBox;

namespace deckhort {
struct RestoreRequest;
struct Result;
}  // namespace deckhort

namespace deckhort::app {

// The restore log's lines at its start and its end: the folder it overwrites, and where the
// snapshot of it goes or went.
std::string restore_target_line(const RestoreRequest& request);
std::string snapshot_plan_line(const RestoreRequest& request);
std::string snapshot_result_line(const RestoreRequest& request, const Result& result);

class BackupSelector;
class JobPanel;
class RestoreDrivesList;
class WindowContext;

class RestoreTab : public QWidget {
  Q_OBJECT

 public:
  explicit RestoreTab(WindowContext& context, QWidget* parent = nullptr);

  void _build_tab_restore();
  void _run_restore();
  void _open_prune_dialog();

 private:
  // After the confirmation: the job with the target and the snapshot option as they stand now.
  void _start_restore(const std::string& name, const std::filesystem::path& source);

  WindowContext& context_;
  BackupSelector* restore_combo = nullptr;  // its selection is restore_sel
  QCheckBox* restore_make_snap_var = nullptr;
  RestoreDrivesList* drives_list_ = nullptr;
  JobPanel* panel_ = nullptr;
};

}  // namespace deckhort::app
