#pragma once

// The "Einstellungen migrieren" tab: pick a backup, tick its sub-folders (pre-set by a profile),
// and migrate them and chosen settings.xml keys into the VirtualDJ folder. The tab also opens the
// settings.xml selection dialog and runs the options catalog update.

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QString>
#include <QWidget>

#include "deckhort/platform/json_file.h"

class QCheckBox;
class QGridLayout;
class QPushButton;

namespace deckhort::app {

class BackupSelector;
class CatalogUpdate;
class DatabaseMoveRow;
class MigrateDrivesBox;
class JobPanel;
class WindowContext;

// The folder names a mode turns on, from the mode's member of profiles.json.
struct FolderProfile {
  std::vector<std::string> include;
  std::vector<std::string> exclude;

  // An empty include list means every folder; an exclude entry wins over an include entry.
  bool ticks(const std::string& folder) const;
};

// The profile of `mode` ("minimum" or "recommended"): an object with `include`/`exclude`
// arrays or an array standing for `include`. Anything missing or of another kind counts empty.
FolderProfile folder_profile(const ordered_json& profiles, const std::string& mode);

class MigrateTab : public QWidget {
  Q_OBJECT

 public:
  explicit MigrateTab(WindowContext& context, QWidget* parent = nullptr);
  ~MigrateTab() override;

  void _build_tab_migrate();
  // The selected backup folder, when a name is selected and that folder exists.
  std::optional<std::filesystem::path> _backup_path() const;
  void _rebuild_folder_checklist();
  void _apply_mode();
  void _set_all_folders(bool val);
  void _open_settings_dialog();
  void _update_options_catalog();
  void _run_migration();

 private:
  QWidget* _build_backup_group();
  QWidget* _build_folder_group();
  void _choose_mode(const QString& mode);
  // After the list of backups was read again: the checklist of the selected backup, anew.
  void backups_refreshed();
  void _settings_comparison_done();

  WindowContext& context_;
  BackupSelector* backup_combo = nullptr;
  QString mode_var = QStringLiteral("recommended");
  // Check boxes of the checklist, in checklist order, with the folder name each stands for.
  std::vector<std::pair<std::string, QCheckBox*>> folder_vars;
  QWidget* folders_frame = nullptr;
  QGridLayout* folders_grid_ = nullptr;
  QCheckBox* do_target_backup_var = nullptr;
  QCheckBox* overwrite_var = nullptr;
  QPushButton* catalog_button = nullptr;
  JobPanel* panel_ = nullptr;
  CatalogUpdate* catalog_update_ = nullptr;
  DatabaseMoveRow* database_row_ = nullptr;
  MigrateDrivesBox* drives_box_ = nullptr;
  int settings_pending_ = 0;  // comparisons for the settings.xml dialog still running
};

}  // namespace deckhort::app
