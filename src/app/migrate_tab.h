#pragma once

// The "Einstellungen migrieren" tab. For now an empty page; the window already asks it for its
// backup selector (none yet) and tells it when the backup list was refreshed.

#include <QWidget>

namespace deckhort::app {

class App;
class BackupSelector;

class MigrateTab : public QWidget {
  Q_OBJECT

 public:
  explicit MigrateTab(App& app, QWidget* parent = nullptr);

  void _build_tab_migrate();

  // The tab's backup selector, or null while it has none.
  BackupSelector* backup_selector() const { return nullptr; }
  // Called by the refresh after it refilled the selector: rebuilds the checklist and applies
  // the selected mode's profile.
  void backups_refreshed() {}

 private:
  App& app_;
};

}  // namespace deckhort::app
