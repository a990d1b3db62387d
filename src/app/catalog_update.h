#pragma once

// The options catalog update of the Migration tab: the download on a worker, the log lines in
// the tab's pane, and the changes dialog or the error box afterwards. One update at a time, so
// there is only ever one writer of the catalog file.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <QObject>

#include "deckhort/options_catalog/store.h"

class QPlainTextEdit;
class QWidget;

namespace deckhort::app {

class WindowContext;

struct CatalogUpdateOutcome {
  CatalogSnapshot previous_snapshot;
  CatalogSnapshot current_snapshot;
  std::vector<std::string> added_keys;    // ascending
  std::vector<std::string> removed_keys;  // ascending
};

// Reads the stored catalog, logs the address, updates the file from it and logs the outcome.
// Throws on any failure, with the message the user sees; nothing is logged after the address
// then.
CatalogUpdateOutcome run_catalog_update(const std::filesystem::path& catalog_path, const std::string& url,
                                        const std::function<void(const std::string&)>& log);

// "Neu: a, b": the keys joined into one line.
std::string joined_keys(const std::string& prefix, const std::vector<std::string>& keys);

class CatalogUpdate : public QObject {
  Q_OBJECT

 public:
  // Logs into `pane`; the changes dialog belongs to `dialog_parent`.
  CatalogUpdate(WindowContext& context, QPlainTextEdit* pane, QWidget* dialog_parent);

  // Starts an update from the rules' catalog address, unless one runs. A malformed address
  // rule throws here, before anything counts as running.
  void _update_options_catalog();
  bool running() const { return running_; }

  void _show_catalog_changes_dialog(const CatalogSnapshot& previous_snapshot, const CatalogSnapshot& current_snapshot,
                                    const std::vector<std::string>& added_keys,
                                    const std::vector<std::string>& removed_keys);

 signals:
  void running_changed(bool running);

 private:
  WindowContext& context_;
  QPlainTextEdit* pane_;
  QWidget* dialog_parent_;
  bool running_ = false;
};

}  // namespace deckhort::app
