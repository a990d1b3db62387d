/*
 * Downloads the options catalog on a job thread and reports what changed. run_catalog_update loads
 * the catalog and its snapshot, updates the file, loads both again and derives the added and
 * removed keys by comparing the key sets, logging each step. CatalogUpdate starts that work at
 * most once at a time, tracked in running_ and announced through running_changed, and on return
 * either opens a CatalogChangesDialog or shows the error in German.
 */
#include "app/catalog_update.h"

#include <exception>
#include <optional>
#include <utility>

#include "app/catalog_changes_dialog.h"
#include "app/german_causes.h"
#include "app/prompter.h"
#include "app/qt_text.h"
#include "app/ui_queue.h"
#include "app/window_context.h"
#include "deckhort/options_catalog/update.h"
#include "deckhort/settings_diff/rules.h"

namespace deckhort::app {

namespace {

// Keys of the first map absent from the second, in the first map's order; an empty first map gives
// an empty list.
std::vector<std::string> keys_missing_from(const CatalogMap& keys, const CatalogMap& other) {
  std::vector<std::string> missing;
  for (const auto& [key, entry] : keys) {
    if (other.find(key) == other.end()) missing.push_back(key);
  }
  return missing;
}

// Rethrows only to read the message; anything not derived from std::exception becomes "unbekannter
// Fehler".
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

// "Neu: " with {a, b} gives "Neu: a, b"; an empty list leaves just the prefix.
std::string joined_keys(const std::string& prefix, const std::vector<std::string>& keys) {
  std::string line = prefix;
  for (std::size_t i = 0; i < keys.size(); ++i) line += (i == 0 ? "" : ", ") + keys[i];
  return line;
}

CatalogUpdateOutcome run_catalog_update(const std::filesystem::path& catalog_path, const std::string& url,
                                        const std::function<void(const std::string&)>& log) {
  CatalogUpdateOutcome outcome;
  // Both the map and the snapshot are taken before the update, which replaces the file.
  const CatalogMap before = load_catalog(catalog_path);
  outcome.previous_snapshot = load_catalog_snapshot(catalog_path);
  log("Options-Katalog: lade " + url + " ...");
  // Errors from the update propagate to the caller, after the "lade" line but before any result
  // line is logged.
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

CatalogUpdate::CatalogUpdate(WindowContext& context, QPlainTextEdit* pane, QWidget* dialog_parent)
    : QObject(dialog_parent), context_(context), pane_(pane), dialog_parent_(dialog_parent) {
  setObjectName("catalog_update_runner");
}

void CatalogUpdate::_update_options_catalog() {
  const std::string url = rules_text(context_.rules(), "catalog_url", DEFAULT_CATALOG_URL);
  // A second request while one runs is ignored, with no message.
  if (running_) return;
  running_ = true;
  emit running_changed(true);

  // Either done holds the outcome or error holds the message; the callback tells them apart by
  // done.
  struct Outcome {
    std::optional<CatalogUpdateOutcome> done;
    std::string error;
  };
  // The file is replaced in one step, so an update cut short by closing leaves the old catalog.
  context_.jobs().run_then_callback(
      this, [ui = context_.ui_queue(), pane = pane_, url, catalog_path = context_.paths.catalog_path] {
        // Log lines go through the UI queue, as this lambda runs off the UI thread.
        const auto log = [&ui, pane](const std::string& line) { ui->post_log(pane, line); };
        Outcome outcome;
        try {
          outcome.done = run_catalog_update(catalog_path, url, log);
        } catch (...) {
          outcome.error = message_of(std::current_exception());
          log("FEHLER: Options-Katalog konnte nicht aktualisiert werden: " + outcome.error);
        }
        return outcome;
      },
      [this](Outcome outcome) {
        // The flag is cleared before any dialog, so the update can be started again while the
        // dialog is open.
        running_ = false;
        emit running_changed(false);
        if (outcome.done) {
          _show_catalog_changes_dialog(outcome.done->previous_snapshot, outcome.done->current_snapshot,
                                       outcome.done->added_keys, outcome.done->removed_keys);
        } else {
          // The log line above keeps the original words of the cause.
          context_.prompter().show_error(QStringLiteral("Options-Katalog"),
                                         qt_text("Konnte nicht aktualisieren:\n" + german_cause(outcome.error)));
        }
      });
}

void CatalogUpdate::_show_catalog_changes_dialog(const CatalogSnapshot& previous_snapshot,
                                                 const CatalogSnapshot& current_snapshot,
                                                 const std::vector<std::string>& added_keys,
                                                 const std::vector<std::string>& removed_keys) {
  // Parented to the top-level window; the dialog deletes itself on close, so no pointer is kept.
  auto* dialog = new CatalogChangesDialog(dialog_parent_->window(), context_.prompter(), previous_snapshot, current_snapshot,
                                          added_keys, removed_keys);
  dialog->show();
}

}  // namespace deckhort::app
