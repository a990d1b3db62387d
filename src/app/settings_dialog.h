#pragma once

// The settings.xml selection dialog: every key that differs between the chosen backup and the
// target, with its category and description, filterable; the user toggles keys and stores the
// chosen ones for the next migration. Not modal; several may be open, each with its own list.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QDialog>
#include <QString>

#include "deckhort/options_catalog/store.h"
#include "deckhort/settings_diff/settings_diff.h"

class QComboBox;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace deckhort::app {

class Prompter;

class SettingsDialog : public QDialog {
  Q_OBJECT

 public:
  // Receives the chosen keys on "Übernehmen", in list order.
  using StoreKeys = std::function<void(std::vector<std::string> keys)>;

  // `items` in ascending key order; `descriptions` maps a key to its catalog description.
  // `catalog_note` says which options list the comparison used; `update_catalog`, when given,
  // is what its "Katalog aktualisieren?" link starts.
  SettingsDialog(QWidget* parent, Prompter& prompter, std::vector<DiffItem> items,
                 std::map<std::string, std::string> descriptions, StoreKeys store_keys, const QString& catalog_note = {},
                 std::function<void()> update_catalog = {});

  // The note above the table: the catalog's date and size, or that there was none.
  static QString catalog_note(const std::optional<CatalogSnapshot>& catalog);

  // The filter names in the order of the drop-down list; "alle" shows every category.
  static const std::vector<QString>& filter_names();
  // The label of the "Kategorie" column.
  static QString category_label(std::string_view category);
  static std::string _option_tag_from_identity(std::string_view key);
  // A key only the target has: the backup has no value to write for it.
  static bool only_in_target(const DiffItem& item);
  // Sets `selected` of every given item (never of one only the target has), then calls refresh_fn.
  static void _bulk_select(const std::vector<DiffItem*>& diff_items, bool value,
                           const std::function<void()>& refresh_fn);

  // The items whose category the current filter shows, in list order.
  std::vector<DiffItem*> get_filtered_items();
  void set_desc_text(const QString& text);
  void update_description();
  void refresh_tree();
  // Double click at this height of the table's viewport: the row there, else the first
  // selected row, changes between "1" and "0".
  void toggle_selected(int viewport_y);
  void apply_and_close();

  const std::vector<DiffItem>& items() const { return items_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  std::string key_of(const QTreeWidgetItem* row) const;
  QTreeWidgetItem* row_of(const std::string& key) const;
  void show_row(QTreeWidgetItem* row);
  // The value columns as wide as their contents but at most a fifth of the table each; the
  // Key column takes the rest, so every column stays in view.
  void fit_columns();
  std::string first_selected_key() const;

  Prompter& prompter_;
  std::vector<DiffItem> items_;
  std::map<std::string, std::string> descriptions_;
  StoreKeys store_keys_;
  QComboBox* filter_ = nullptr;
  QTreeWidget* table_ = nullptr;
  QPlainTextEdit* description_ = nullptr;
  QPushButton* apply_ = nullptr;
};

}  // namespace deckhort::app
