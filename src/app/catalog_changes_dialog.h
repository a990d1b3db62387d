#pragma once

// The window that a successful catalog update opens: the catalog's state before and after, and
// the option names that came and went, with a button that copies that list.

#include <memory>
#include <string>
#include <vector>

#include <QDialog>
#include <QString>

#include "deckhort/options_catalog/store.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace deckhort::app {

class Prompter;

class CatalogChangesDialog : public QDialog {
  Q_OBJECT

 public:
  // Not modal; deletes itself when closed.
  CatalogChangesDialog(QWidget* parent, Prompter& prompter, const CatalogSnapshot& previous_snapshot,
                       const CatalogSnapshot& current_snapshot, const std::vector<std::string>& added_keys,
                       const std::vector<std::string>& removed_keys);

  // "{prefix}: {stamp}, {count} Keys", the stamp in local time as "%d.%m.%Y %H:%M", or
  // "kein lokaler Stand" without one; a stamp that is no ISO 8601 date and time shows as stored.
  static std::string _fmt_snapshot(const std::string& prefix, const CatalogSnapshot& snapshot);

  // The text of the list and of the clipboard: added keys, an empty line, removed keys.
  static std::string report_text(const std::vector<std::string>& added_keys,
                                 const std::vector<std::string>& removed_keys);

  const QString& report() const { return report_; }

  void copy_report();

 private:
  Prompter& prompter_;
  QString report_;
  QLabel* header_ = nullptr;
  QPlainTextEdit* text_ = nullptr;
};

}  // namespace deckhort::app
