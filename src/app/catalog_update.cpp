#include "app/catalog_update.h"

#include <exception>
#include <memory>
#include <thread>
#include <utility>

#include <QPushButton>

#include "app/app.h"
#include "app/catalog_changes_dialog.h"
#include "app/migrate_tab.h"
#include "app/prompter.h"
#include "app/ui_queue.h"
#include "deckhort/options_catalog/update.h"
#include "deckhort/settings_diff/rules.h"

namespace deckhort::app {

namespace {

std::vector<std::string> keys_missing_from(const CatalogMap& keys, const CatalogMap& other) {
  std::vector<std::string> missing;
  for (const auto& [key, entry] : keys) {
    if (other.find(key) == other.end()) missing.push_back(key);
  }
  return missing;
}

std::string message_of(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unbekannter Fehler";
  }
}

}  // namespace

std::string joined_keys(const std::string& prefix, const std::vector<std::string>& keys) {
  std::string line = prefix;
  for (std::size_t i = 0; i < keys.size(); ++i) line += (i == 0 ? "" : ", ") + keys[i];
  return line;
}

CatalogUpdateOutcome run_catalog_update(const std::filesystem::path& catalog_path, const std::string& url,
                                        const std::function<void(const std::string&)>& log) {
  CatalogUpdateOutcome outcome;
  const CatalogMap before = load_catalog(catalog_path);
  outcome.previous_snapshot = load_catalog_snapshot(catalog_path);
  log("Options-Katalog: lade " + url + " ...");
  const CatalogMap after = update_catalog(catalog_path, url);
  outcome.current_snapshot = load_catalog_snapshot(catalog_path);
  // Both maps are ordered by key, so the lists come out in ascending order.
  outcome.added_keys = keys_missing_from(after, before);
  outcome.removed_keys = keys_missing_from(before, after);
  log("Options-Katalog aktualisiert: " + std::to_string(after.size()) + " Keys");
  log("Vorher: " + std::to_string(outcome.previous_snapshot.key_count) +
      " Keys | Jetzt: " + std::to_string(outcome.current_snapshot.key_count) + " Keys");
  if (!outcome.added_keys.empty()) log(joined_keys("Neu: ", outcome.added_keys));
  if (!outcome.removed_keys.empty()) log(joined_keys("Entfernt: ", outcome.removed_keys));
  return outcome;
}

void MigrateTab::_update_options_catalog() {
  // A malformed address rule fails here, before anything marks an update as running.
  const std::string url = rules_text(app_.rules, "catalog_url", DEFAULT_CATALOG_URL);
  // One update at a time: a second writer of the catalog file would race the first.
  if (catalog_update_running_->exchange(true)) return;
  catalog_button->setEnabled(false);
  const std::filesystem::path catalog_path = app_.catalog_path;
  std::shared_ptr<UiQueue> ui = app_.ui_queue();
  QPlainTextEdit* pane = log_migrate;

  // Detached: closing the window does not wait for a download; the file is replaced atomically,
  // so an update cut short leaves the old catalog. What it posts is dropped once the window is gone.
  std::thread([this, ui, pane, url, catalog_path, running = catalog_update_running_] {
    const auto log = [&ui, pane](const std::string& line) { ui->post_log(pane, line); };
    try {
      CatalogUpdateOutcome outcome = run_catalog_update(catalog_path, url, log);
      ui->post([this, outcome = std::move(outcome)] {
        _show_catalog_changes_dialog(outcome.previous_snapshot, outcome.current_snapshot, outcome.added_keys,
                                     outcome.removed_keys);
      });
    } catch (...) {
      const std::string error = message_of(std::current_exception());
      log("FEHLER: Options-Katalog konnte nicht aktualisiert werden: " + error);
      ui->post([this, error] {
        app_.prompter().show_error("Options-Katalog", QString::fromStdString("Konnte nicht aktualisieren:\n" + error));
      });
    }
    ui->post([this, running] {
      running->store(false);
      catalog_button->setEnabled(true);
    });
  }).detach();
}

void MigrateTab::_show_catalog_changes_dialog(const CatalogSnapshot& previous_snapshot,
                                              const CatalogSnapshot& current_snapshot,
                                              const std::vector<std::string>& added_keys,
                                              const std::vector<std::string>& removed_keys) {
  auto* dialog =
      new CatalogChangesDialog(&app_, app_.prompter(), previous_snapshot, current_snapshot, added_keys, removed_keys);
  dialog->show();
}

}  // namespace deckhort::app
