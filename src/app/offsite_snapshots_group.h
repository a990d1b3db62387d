#pragma once

// The restore tab's "Ausgelagerte Backups": the snapshots of the window's restic repository
// ("ausgelagert", with date, host and size) beside the local backups. Restoring one first
// fetches it into a new folder under the backup folder, checked against its record, and then
// runs the tab's normal restore from that folder (its questions, the snapshot of the target
// first, never deleting).

#include <functional>
#include <string>

#include <QGroupBox>

#include "deckhort/offsite/offsite.h"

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

// "ausgelagert · 15.12.2026 07:05:33 · DJ-LAPTOP · Vollsicherung · 1,2 GB": the local list's
// words and order, so a DJ finds the same backup in both.
std::string offsite_snapshot_label(const offsite::OffsiteSnapshot& snapshot);

}  // namespace deckhort::app
