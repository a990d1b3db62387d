/*
 * Builds the Migration tab and starts a migration from a chosen backup into the target VirtualDJ
 * folder. _build_tab_migrate must run once before the tab is used: it creates the backup group,
 * the folder checklist, the database row, the drive box, the option boxes and the job panel, and
 * wires them to resets of the backup list. The checklist shows the backup's sub-folders, ticked by
 * the profile of the chosen mode. _run_migration gathers the ticked folders, the database step and
 * the drive rules into a job that starts once its questions are answered. The settings dialog
 * opens after a worker has compared both settings.xml files.
 */
#include "app/migrate_tab.h"

#include <algorithm>
#include <exception>
#include <map>
#include <system_error>

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/backup_list.h"
#include "app/backup_selector.h"
#include "app/backup_tab.h"
#include "app/catalog_update.h"
#include "app/database_step.h"
#include "app/job_panel.h"
#include "app/migrate_drives_box.h"
#include "app/music_drives_panel.h"
#include "app/observable_text.h"
#include "app/prompter.h"
#include "app/qt_text.h"
#include "app/run_outcome.h"
#include "app/screen_fit.h"
#include "app/settings_dialog.h"
#include "app/vdj_folder_check.h"
#include "app/window_context.h"
#include "deckhort/backups/backup.h"
#include "deckhort/backups/migration.h"
#include "deckhort/base/text.h"
#include "deckhort/options_catalog/store.h"
#include "deckhort/settings_diff/settings_diff.h"

namespace deckhort::app {

namespace fs = std::filesystem;

namespace {

// Keeps only the string items of an array; anything else, including a value that is not an array,
// gives an empty list.
std::vector<std::string> text_items(const ordered_json& value) {
  std::vector<std::string> items;
  if (!value.is_array()) return items;
  for (const auto& item : value) {
    if (item.is_string()) items.push_back(item.get<std::string>());
  }
  return items;
}

// Names of the folder's sub-folders (links to folders included), by code point; none when the
// folder cannot be listed.
std::vector<std::string> sub_folder_names(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return {};
  // Any error while iterating throws away the partial list, so a half-read folder never shows up
  // as a shorter checklist.
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return {};
    std::error_code type_ec;
    // An entry whose type cannot be read counts as not a folder and is skipped.
    if (it->is_directory(type_ec)) names.push_back(path_text(it->path().filename()));
  }
  if (ec) return {};
  // Sorting the UTF-8 bytes orders the names by code point, so the checklist order does not depend
  // on how the file system lists them.
  std::sort(names.begin(), names.end());
  return names;
}

// The catalog description of each item's option tag, trimmed; none when the catalog cannot be read.
std::map<std::string, std::string> _catalog_descriptions(const fs::path& catalog_path,
                                                         const std::vector<DiffItem>& items) {
  CatalogMap catalog;
  try {
    // A missing or unreadable catalog leaves the dialog without descriptions instead of failing
    // the comparison.
    catalog = load_catalog(catalog_path);
  } catch (const std::exception&) {
    return {};
  }
  std::map<std::string, std::string> descriptions;
  for (const auto& item : items) {
    const auto entry = catalog.find(option_tag_from_identity(item.key));
    // Items whose tag is not in the catalog get no entry.
    if (entry != catalog.end()) descriptions[item.key] = trim(entry->second.description);
  }
  return descriptions;
}

}  // namespace

bool FolderProfile::ticks(const std::string& folder) const {
  const auto listed = [&folder](const std::vector<std::string>& names) {
    return std::find(names.begin(), names.end(), folder) != names.end();
  };
  // Exclusion beats inclusion, and an empty include list ticks every folder that is not excluded.
  // For example, include {"Plugins"} with exclude {} ticks only Plugins, and include {} with
  // exclude {"Cache"} ticks everything but Cache.
  if (listed(exclude)) return false;
  return include.empty() || listed(include);
}

FolderProfile folder_profile(const ordered_json& profiles, const std::string& mode) {
  FolderProfile profile;
  if (!profiles.is_object()) return profile;
  const auto found = profiles.find(mode);
  if (found == profiles.end()) return profile;
  // A profile is either a plain array, read as the include list, or an object with include and
  // exclude lists. Any other form, or a missing mode, leaves both lists empty, which ticks every
  // folder.
  if (found->is_array()) {
    profile.include = text_items(*found);
  } else if (found->is_object()) {
    if (const auto include = found->find("include"); include != found->end()) profile.include = text_items(*include);
    if (const auto exclude = found->find("exclude"); exclude != found->end()) profile.exclude = text_items(*exclude);
  }
  return profile;
}

MigrateTab::MigrateTab(WindowContext& context, QWidget* parent) : QWidget(parent), context_(context) {
  setObjectName("tab_migrate");
}

MigrateTab::~MigrateTab() = default;

void MigrateTab::_build_tab_migrate() {
  // A small screen scrolls the tab instead of cutting off its lower half.
  auto* layout = new QVBoxLayout(scrolled_contents(this));
  layout->setContentsMargins(10, 10, 10, 10);
  layout->setSpacing(0);
  layout->addWidget(_build_backup_group());
  layout->addSpacing(10);
  layout->addWidget(_build_folder_group(), 1);
  layout->addSpacing(8);
  drives_box_ = new MigrateDrivesBox(context_, this);
  // The database row gets the backup path as a function, so it reads the current selection each
  // time it needs it; it is also handed the drive box.
  database_row_ = new DatabaseMoveRow(context_, [this] { return _backup_path(); }, *drives_box_, this);
  layout->addWidget(database_row_);
  layout->addWidget(drives_box_);
  // Each reload of the backup list makes the drive box look at the selected backup again; with no
  // valid selection it keeps its rows.
  connect(&context_.backups(), &QAbstractItemModel::modelReset, drives_box_, [this] {
    if (const auto backup = _backup_path()) drives_box_->show_backup(*backup);
  });
  // The list may already be loaded when the tab is built, so the drive box is also filled once
  // now.
  if (const auto backup = _backup_path()) drives_box_->show_backup(*backup);
  layout->addSpacing(10);

  auto* settings_row = new QHBoxLayout();
  settings_row->setSpacing(0);
  auto* settings_button = new QPushButton(QStringLiteral("Erweitert: settings.xml Auswahl..."), this);
  settings_button->setObjectName("settings_open");
  catalog_button = new QPushButton(QStringLiteral("Options-Katalog aktualisieren"), this);
  catalog_button->setObjectName("catalog_update");
  settings_row->addWidget(settings_button);
  settings_row->addSpacing(10);
  settings_row->addWidget(catalog_button);
  settings_row->addStretch(1);
  layout->addLayout(settings_row);
  layout->addSpacing(8);

  auto* options_row = new QHBoxLayout();
  options_row->setSpacing(0);
  do_target_backup_var = new QCheckBox(QStringLiteral("Vorher Ziel-Vollsicherung anlegen (empfohlen)"), this);
  do_target_backup_var->setObjectName("do_target_backup");
  do_target_backup_var->setChecked(true);
  overwrite_var = new QCheckBox(QStringLiteral("Überschreiben"), this);
  overwrite_var->setObjectName("overwrite");
  overwrite_var->setChecked(true);
  options_row->addWidget(do_target_backup_var);
  options_row->addSpacing(12);
  options_row->addWidget(overwrite_var);
  options_row->addStretch(1);
  layout->addLayout(options_row);
  layout->addSpacing(8);

  auto* start_button = new QPushButton(QStringLiteral("Migration jetzt starten"), this);
  start_button->setObjectName("migrate_start");
  panel_ = new JobPanel(context_.jobs(), QStringLiteral("migrate"), 14, false, this);
  panel_->add_action(start_button);
  layout->addWidget(panel_);

  catalog_update_ = new CatalogUpdate(context_, panel_->pane(), this);
  // The catalog button is disabled while an update runs, so no second update starts beside it.
  connect(catalog_update_, &CatalogUpdate::running_changed, catalog_button,
          [this](bool running) { catalog_button->setEnabled(!running); });
  connect(settings_button, &QPushButton::clicked, this, &MigrateTab::_open_settings_dialog);
  connect(catalog_button, &QPushButton::clicked, this, &MigrateTab::_update_options_catalog);
  connect(start_button, &QPushButton::clicked, this, &MigrateTab::_run_migration);
  // A reload of the backup list rebuilds the checklist; the call right after fills it for the list
  // as it is now.
  connect(&context_.backups(), &QAbstractItemModel::modelReset, this, &MigrateTab::backups_refreshed);
  backups_refreshed();
}

QWidget* MigrateTab::_build_backup_group() {
  auto* group = new QGroupBox(QStringLiteral("Backup auswählen"), this);
  auto* grid = new QGridLayout(group);
  grid->setContentsMargins(8, 8, 8, 8);
  grid->setHorizontalSpacing(8);
  grid->setVerticalSpacing(8);
  grid->setColumnStretch(0, 1);

  backup_combo = new BackupSelector(context_.backups(), group);
  backup_combo->setObjectName("backup_combo");
  grid->addWidget(backup_combo, 0, 0, Qt::AlignLeft);
  auto* refresh_button = new QPushButton(QStringLiteral("Aktualisieren"), group);
  refresh_button->setObjectName("migrate_refresh");
  grid->addWidget(refresh_button, 0, 1);

  grid->addWidget(new QLabel(QStringLiteral("Ziel-VDJ-Ordner:"), group), 1, 0, Qt::AlignLeft);
  auto* entry = new QLineEdit(group);
  entry->setObjectName("migrate_vdj_entry");
  // Wide enough for about 90 average characters, so long folder paths stay readable.
  entry->setMinimumWidth(entry->fontMetrics().averageCharWidth() * 90);
  // The field shares the target folder text with the window context, and the settings dialog reads
  // it from there.
  context_.vdj_folder_var->bind(entry);
  grid->addWidget(entry, 2, 0);

  // Picking another backup rebuilds the checklist, ticks it by the current mode, and looks at the
  // new backup's drive databases.
  connect(backup_combo, &BackupSelector::picked, this, [this] {
    _rebuild_folder_checklist();
    _apply_mode();
    if (const auto backup = _backup_path()) drives_box_->show_backup(*backup);
  });
  connect(refresh_button, &QPushButton::clicked, this, [this] { context_._refresh_backups(); });
  return group;
}

QWidget* MigrateTab::_build_folder_group() {
  auto* group = new QGroupBox(QStringLiteral("Ordnerauswahl"), this);
  auto* layout = new QVBoxLayout(group);
  layout->setContentsMargins(8, 6, 8, 6);

  auto* mode_row = new QHBoxLayout();
  mode_row->setSpacing(0);
  auto* minimum_button = new QRadioButton(QStringLiteral("Minimum"), group);
  minimum_button->setObjectName("mode_minimum");
  auto* recommended_button = new QRadioButton(QStringLiteral("Empfohlen"), group);
  recommended_button->setObjectName("mode_recommended");
  recommended_button->setChecked(true);
  auto* modes = new QButtonGroup(group);
  modes->addButton(minimum_button);
  modes->addButton(recommended_button);
  auto* all_on = new QPushButton(QStringLiteral("Alle aktivieren"), group);
  all_on->setObjectName("folders_all_on");
  auto* all_off = new QPushButton(QStringLiteral("Alle deaktivieren"), group);
  all_off->setObjectName("folders_all_off");
  mode_row->addWidget(minimum_button);
  mode_row->addSpacing(10);
  mode_row->addWidget(recommended_button);
  mode_row->addSpacing(20);
  mode_row->addWidget(all_on);
  mode_row->addSpacing(6);
  mode_row->addWidget(all_off);
  mode_row->addStretch(1);
  layout->addLayout(mode_row);
  layout->addSpacing(6);

  // A backup may hold many folders: the checklist scrolls instead of pushing the rows below away.
  auto* scroll = new QScrollArea(group);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  folders_frame = new QWidget(scroll);
  folders_frame->setObjectName("folders_frame");
  folders_grid_ = new QGridLayout(folders_frame);
  folders_grid_->setContentsMargins(0, 0, 0, 0);
  folders_grid_->setAlignment(Qt::AlignTop);
  // Folders fill three equally stretched columns, row by row.
  for (int column = 0; column < 3; ++column) folders_grid_->setColumnStretch(column, 1);
  scroll->setWidget(folders_frame);
  layout->addWidget(scroll, 1);

  // Choosing a mode resets every box to that mode's profile, which overwrites ticks made by hand.
  connect(minimum_button, &QRadioButton::clicked, this, [this] { _choose_mode(QStringLiteral("minimum")); });
  connect(recommended_button, &QRadioButton::clicked, this, [this] { _choose_mode(QStringLiteral("recommended")); });
  connect(all_on, &QPushButton::clicked, this, [this] { _set_all_folders(true); });
  connect(all_off, &QPushButton::clicked, this, [this] { _set_all_folders(false); });
  return group;
}

void MigrateTab::_choose_mode(const QString& mode) {
  mode_var = mode;
  _apply_mode();
}

void MigrateTab::backups_refreshed() {
  _rebuild_folder_checklist();
  _apply_mode();
}

std::optional<fs::path> MigrateTab::_backup_path() const {
  // Before the tab is built there is no selector, and so no backup.
  if (backup_combo == nullptr) return std::nullopt;
  // The selection is trimmed. An empty name, or one that is no longer a folder under the backups
  // folder, gives no backup.
  const std::string name = trim(backup_combo->selection());
  if (name.empty()) return std::nullopt;
  const fs::path folder = context_.paths.backups_dir / path_from_utf8(name);
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return std::nullopt;
  return folder;
}

void MigrateTab::_rebuild_folder_checklist() {
  // The old boxes are deleted before the list is rebuilt; with no backup the checklist stays
  // empty.
  for (auto& [name, box] : folder_vars) delete box;
  folder_vars.clear();
  const auto backup = _backup_path();
  if (!backup) return;
  std::error_code ec;
  // When the backup holds a VirtualDJ sub-folder, that sub-folder's folders are listed; otherwise
  // the backup folder's own are.
  const fs::path listed = fs::is_directory(*backup / "VirtualDJ", ec) ? *backup / "VirtualDJ" : *backup;
  const std::vector<std::string> names = sub_folder_names(listed);
  for (std::size_t i = 0; i < names.size(); ++i) {
    auto* box = new QCheckBox(qt_shown(names[i]), folders_frame);
    box->setObjectName("folder_check");
    // Boxes start unticked; the callers apply the mode afterwards.
    box->setChecked(false);
    // The index maps onto the grid as index / 3 and index % 3, so folder 7 lands in row 2, column
    // 1.
    folders_grid_->addWidget(box, static_cast<int>(i / 3), static_cast<int>(i % 3), Qt::AlignLeft);
    folder_vars.emplace_back(names[i], box);
  }
}

void MigrateTab::_apply_mode() {
  // Every box is set by the profile of the chosen mode, so ticks made by hand are overwritten.
  const FolderProfile profile = folder_profile(context_.profiles(), utf8(mode_var));
  for (auto& [name, box] : folder_vars) box->setChecked(profile.ticks(name));
}

void MigrateTab::_set_all_folders(bool val) {
  for (auto& [name, box] : folder_vars) box->setChecked(val);
}

void MigrateTab::_run_migration() {
  const auto backup = _backup_path();
  if (!backup) {
    context_.prompter().show_error(QStringLiteral("Fehler"), QStringLiteral("Bitte zuerst ein Backup auswählen."));
    return;
  }
  // Without an existing target folder the run stops with a message, before any question is asked.
  const auto target = context_.existing_vdj_folder();
  if (!target) {
    context_.prompter().show_error(QStringLiteral("Fehler"), QStringLiteral("Ziel-VDJ-Ordner nicht gefunden."));
    return;
  }
  std::vector<std::string> folders;
  for (const auto& [name, box] : folder_vars) {
    if (box->isChecked()) folders.push_back(name);
  }
  JobRequest request;
  request.prefix = "migrate";
  request.first_line = "Starte Migration von Backup: " + displayable(path_text(backup->filename()));
  request.panel = panel_;
  // The job is told that it writes the target and reads the backup's VirtualDJ folder.
  request.folders = {{*target, FolderUse::writes}, {*backup / "VirtualDJ", FolderUse::reads}};
  // The target backup is a backup of a VirtualDJ folder like any other and follows the Backup tab.
  MigrationRequest migration;
  migration.backup_vdj_folder = *backup / "VirtualDJ";
  migration.target_vdj_folder = *target;
  migration.folders = std::move(folders);
  migration.overwrite = overwrite_var->isChecked();
  // Left unticked, target_backup_root stays unset, and the job then gets no linking options.
  if (do_target_backup_var->isChecked()) migration.target_backup_root = context_.paths.backups_dir;
  migration.target_backup_linking = context_.window_settings().backup_linking();
  if (migration.target_backup_root) request.options = linking_options(migration.target_backup_linking);
  migration.database = database_row_->step();
  // The music drives follow the backup tab's choice: saved with the target, their databases moved
  // onto the drives by the rule each one is offered.
  if (context_.window_settings().back_up_music_drives) {
    migration.target_backup_drives.source = window_drive_roots(context_);
    if (migration.database) {
      // Drive databases move only together with a database step. They take its backup_wins choice
      // and the rules the drive box shows at start.
      migration.drive_databases =
          DriveDatabaseMove{migration.target_backup_drives, drives_box_->rules(), migration.database->backup_wins, false};
    }
  }
  // The body runs as the job. It reaches the context through a pointer and owns the migration by
  // move.
  request.body = [context = &context_, migration = std::move(migration)](JobContext& job) mutable {
    // Read when the step comes: a selection applied while the copies ran counts for this migration.
    migration.settings_keys = [context]() -> std::optional<std::vector<std::string>> {
      const auto keys = context->selected_setting_keys();
      if (!keys) return std::nullopt;
      return *keys;
    };
    // Each step's name becomes the job's shown operation.
    migration.on_step = [&job](const std::string& operation) { job.set_operation(operation); };
    const MigrationOutcome outcome = run_migration(migration, job.copy_options());
    if (!outcome.result.ok) {
      // A failed migration shows its message on the UI thread and ends the job without a shortfall
      // box.
      job.on_ui([context, message = qt_text(outcome.result.message)] {
        context->prompter().show_error(QStringLiteral("Fehler"), message);
      });
      return;
    }
    // The migration went to its end: what it could not do still needs a box, not only a log line.
    std::vector<std::string> shortfalls;
    // Only a result that carries statistics can add an incomplete line; that line goes to both the
    // log and the box.
    if (outcome.result.details.stats) {
      if (auto line = incomplete_line(RunKind::migration, *outcome.result.details.stats)) {
        job.log(*line);
        shortfalls.push_back(*line);
      }
    }
    // Each step that failed while the rest went on gets its own line in the box.
    for (const std::string& failed : outcome.failed_steps) shortfalls.push_back("Nicht übernommen: " + failed);
    if (shortfalls.empty()) return;
    std::string text;
    for (const std::string& line : shortfalls) text += line + "\n";
    // Drops the final line break; shortfalls is not empty here, so text is not empty either.
    text.pop_back();
    job.on_ui([context, message = incomplete_box_text(text)] {
      context->prompter().show_error(QStringLiteral("Unvollständig"), message);
    });
  };
  // An incomplete backup and a target that is not a VirtualDJ folder may each add a question. The
  // job starts from ask_in_turn's callback, which runs once the questions are through.
  std::vector<Question> questions = context_.questions_before_replacing(
      *backup, QStringLiteral("Dieses Backup ist unvollständig: sein Lauf wurde abgebrochen oder ist nicht fertig "
                              "geworden. Trotzdem daraus migrieren?"));
  if (auto question = not_a_vdj_folder_question(*target)) questions.push_back(std::move(*question));
  ask_in_turn(context_.prompter(), std::move(questions),
              [context = &context_, request = std::move(request)]() mutable { context->start_job(std::move(request)); });
}

void MigrateTab::_update_options_catalog() { catalog_update_->_update_options_catalog(); }

void MigrateTab::_open_settings_dialog() {
  const auto backup = _backup_path();
  if (!backup) {
    context_.prompter().show_error(QStringLiteral("Fehler"), QStringLiteral("Bitte zuerst ein Backup auswählen."));
    return;
  }
  const fs::path backup_xml = *backup / "VirtualDJ" / "settings.xml";
  const std::string folder_text = context_.vdj_folder_var->utf8();
  // An empty folder text names no folder; it must not stand for the working directory.
  const fs::path target_xml = (folder_text.empty() ? fs::path() : path_from_utf8(folder_text)) / "settings.xml";
  std::error_code ec;
  if (!fs::exists(backup_xml, ec)) {
    context_.prompter().show_error(QStringLiteral("Fehler"),
                                   qt_shown("settings.xml im Backup nicht gefunden: " + path_text(backup_xml)));
    return;
  }
  // An empty folder text fails here even when a settings.xml sits in the working directory.
  if (folder_text.empty() || !fs::exists(target_xml, ec)) {
    context_.prompter().show_error(QStringLiteral("Fehler"),
                                   qt_shown("settings.xml im Ziel nicht gefunden: " + path_text(target_xml) +
                                            "\nBitte VirtualDJ einmal starten."));
    return;
  }
  // The rules are reloaded before rules() is copied into the worker below.
  context_.reload_rules();

  // The comparison may download the catalog: it runs beside the window, which stays responsive,
  // and the dialog opens once it is done. Its failure reaches the handler of unexpected errors.
  // Until the comparison is done, the busy pointer over the tab says that something is coming.
  if (settings_pending_++ == 0) setCursor(Qt::BusyCursor);
  struct Comparison {
    std::vector<DiffItem> items;
    std::map<std::string, std::string> descriptions;
    std::optional<CatalogSnapshot> catalog;  // the one the comparison used, when it could be read
    std::exception_ptr error;
  };
  context_.jobs().run_then_callback(
      this, [rules = context_.rules(), catalog_path = context_.paths.catalog_path, backup_xml, target_xml] {
        Comparison comparison;
        // Every failure, not only std::exception, is carried back to the UI thread as an
        // exception_ptr.
        try {
          comparison.items = compute_diffs(backup_xml, target_xml, rules);
          comparison.descriptions = _catalog_descriptions(catalog_path, comparison.items);
          comparison.catalog = load_catalog_snapshot(catalog_path);
        } catch (...) {
          comparison.error = std::current_exception();
        }
        return comparison;
      },
      [this](Comparison comparison) {
        // The pointer is released before a failure is rethrown on the UI thread, so it never stays
        // busy; on failure no dialog opens.
        _settings_comparison_done();
        if (comparison.error) std::rethrow_exception(comparison.error);
        // The dialog is parented to the window and stores the chosen keys in the context; its
        // catalog button starts the same update as the tab's button.
        auto* dialog = new SettingsDialog(
            window(), context_.prompter(), std::move(comparison.items), std::move(comparison.descriptions),
            [context = &context_](std::vector<std::string> keys) { context->set_selected_setting_keys(std::move(keys)); },
            SettingsDialog::catalog_note(comparison.catalog), [this] { _update_options_catalog(); });
        // show() rather than exec(), so the callback returns at once.
        dialog->show();
      });
}

void MigrateTab::_settings_comparison_done() {
  if (--settings_pending_ == 0) unsetCursor();
}

}  // namespace deckhort::app
