#pragma once

// The restore tab's "Ausgelagerte Backups": the snapshots of the window's restic repository
// ("ausgelagert", with date, host and size) beside the local backups. Restoring one first
// fetches it into a new folder under the backup folder, checked against its record, and then
// runs the tab's normal restore from that folder (its questions, the snapshot of the target
// first, never deleting).

#include <functional>
#include <string>

#include <QGroupBox>

class QListWidget;
class QPushButton;

namespace deckhort::app {

class JobPanel;
class WindowContext;

class OffsiteSnapshotsGroup : public QGroupBox {
  Q_OBJECT

 public:
  // `panel`: the tab's job panel, which shows the fetch; `restore_local`: the tab's restore of
  // the local backup folder of that name.
  OffsiteSnapshotsGroup(WindowContext& context, JobPanel* panel,
                        std::function<void(const std::string& name)> restore_local, QWidget* parent = nullptr);

  void _list_snapshots();
  void _fetch_and_restore();

 private:
  WindowContext& context_;
  JobPanel* panel_;
  std::function<void(const std::string&)> restore_local_;
  QListWidget* list_ = nullptr;
  QPushButton* list_button_ = nullptr;
  QPushButton* fetch_button_ = nullptr;
};

// "ausgelagert  2026-12-15 07:05:33  DJ-LAPTOP  1.2 GB"
std::string offsite_snapshot_label(const std::string& stamp, const std::string& host, const std::string& size);

}  // namespace deckhort::app
