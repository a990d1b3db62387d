#pragma once

// The "Einstellungen migrieren" tab: pick a backup, tick its sub-folders (pre-set by a profile),
// and migrate them and chosen settings.xml keys into the VirtualDJ folder. The tab also opens the
// settings.xml selection dialog and runs the options catalog update.

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QString>
#include <QWidget>

#include "deckhort/json_file.h"
#include "deckhort/options_catalog/store.h"

class QCheckBox;
class QGridLayout;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;

namespace deckhort::app {

class App;
class BackupSelector;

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
  explicit MigrateTab(App& app, QWidget* parent = nullptr);
  ~MigrateTab() override;

  void _build_tab_migrate();
  // The selected backup folder, when a name is selected and that folder exists.
  std::optional<std::filesystem::path> _backup_path() const;
  void _rebuild_folder_checklist();
  void _apply_mode();
  void _set_all_folders(bool val);
  void _open_settings_dialog();
  void _update_options_catalog();
  void _show_catalog_changes_dialog(const CatalogSnapshot& previous_snapshot, const CatalogSnapshot& current_snapshot,
                                    const std::vector<std::string>& added_keys,
                                    const std::vector<std::string>& removed_keys);
  void _run_migration();

  // What App's refresh of the selectors needs.
  BackupSelector* backup_selector() const { return backup_combo; }
  void backups_refreshed();

  // True while a catalog update runs; the button is disabled meanwhile.
  bool catalog_update_running() const { return catalog_update_running_->load(); }

  BackupSelector* backup_combo = nullptr;
  QString mode_var = "recommended";
  // Check boxes of the checklist, in checklist order, with the folder name each stands for.
  std::vector<std::pair<std::string, QCheckBox*>> folder_vars;
  QWidget* folders_frame = nullptr;
  QCheckBox* do_target_backup_var = nullptr;
  QCheckBox* overwrite_var = nullptr;
  QProgressBar* pb_migrate = nullptr;
  QPlainTextEdit* log_migrate = nullptr;
  QRadioButton* minimum_button = nullptr;
  QRadioButton* recommended_button = nullptr;
  QPushButton* refresh_button = nullptr;
  QPushButton* settings_button = nullptr;
  QPushButton* catalog_button = nullptr;
  QPushButton* start_button = nullptr;

 private:
  QWidget* _build_backup_group();
  QWidget* _build_folder_group();
  void _choose_mode(const QString& mode);
  void _settings_comparison_done();

  App& app_;
  QGridLayout* folders_grid_ = nullptr;
  int settings_pending_ = 0;  // comparisons for the settings.xml dialog still running
  // Shared with the update's thread, which may outlive the tab while the window closes.
  std::shared_ptr<std::atomic<bool>> catalog_update_running_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace deckhort::app
