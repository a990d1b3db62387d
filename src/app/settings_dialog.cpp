/*
 * Shows every differing settings key and lets the user choose which ones to migrate. items_ is the
 * only record of the choices; refresh_tree rebuilds the whole table from it after each change to
 * the filter or to a flag. Each row stores its item's index, and key_of and row_of translate
 * between rows and keys. Double clicks on the table's viewport reach eventFilter and flip an
 * item's flag. "Übernehmen" hands the ticked keys to store_keys_, shows their count and closes
 * once that box is dismissed.
 */
#include "app/settings_dialog.h"

#include <algorithm>
#include <utility>

#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/catalog_changes_dialog.h"
#include "app/prompter.h"
#include "app/qt_text.h"
#include "app/screen_fit.h"
#include "deckhort/settings_diff/identity.h"

namespace deckhort::app {

namespace {

const char* const INFO_TEXT =
    "Diese Liste zeigt alle Keys, die sich zwischen Backup und Zielsystem unterscheiden. Alle mit einer (1) "
    "gekennzeichneten werden auf das Zielsystem übertragen (migriert). Du kannst einzelne Keys durch Doppelklick "
    "auf die 1 = 0 von der Übernahme aus- oder wieder einschließen. 'Nicht empfohlen' ist standardmäßig 0, kann "
    "aber bewusst manuell aktiviert werden. Wenn du einen Key in der Liste markierst, wird seine Beschreibung "
    "unten angezeigt.";

const char* const ONLY_IN_TARGET =
    "Nur auf dem Zielrechner vorhanden: das Backup hat keinen Wert dafür, es wird nichts geschrieben.";
const char* const NO_KEY_SELECTED = "Kein Key ausgewählt.";
const char* const NO_DESCRIPTION = "Für diesen Key ist keine Beschreibung im Options-Katalog vorhanden.";

enum Column { COL_CAT, COL_SEL, COL_KEY, COL_A, COL_B, COLUMN_COUNT };


// The category a filter shows; empty for "alle" and for any name outside the list.
std::string category_of_filter(const QString& filter) {
  if (filter == QStringLiteral("empfohlen")) return std::string(CATEGORY_PORTABLE);
  if (filter == QStringLiteral("eingeschränkt empfohlen")) return std::string(CATEGORY_UNKNOWN);
  if (filter == QStringLiteral("risiko")) return std::string(CATEGORY_RISK);
  if (filter == QStringLiteral("nicht empfohlen")) return std::string(CATEGORY_VOLATILE);
  return {};
}

}  // namespace

SettingsDialog::SettingsDialog(QWidget* parent, Prompter& prompter, std::vector<DiffItem> items,
                               std::map<std::string, std::string> descriptions, StoreKeys store_keys,
                               const QString& catalog_note, std::function<void()> update_catalog)
    : QDialog(parent),
      prompter_(prompter),
      items_(std::move(items)),
      descriptions_(std::move(descriptions)),
      store_keys_(std::move(store_keys)) {
  // Nothing of the backup can be written for a key only the target has: it is shown, never chosen.
  for (DiffItem& item : items_) {
    if (only_in_target(item)) item.selected = false;
  }
  setObjectName("settings_dialog");
  // The dialog deletes itself on close, which is why apply_and_close reaches it only through a
  // QPointer.
  setAttribute(Qt::WA_DeleteOnClose);
  setModal(false);
  setWindowTitle(QStringLiteral("settings.xml Migration"));
  resize(980, 760);
  fit_into_screen(this);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(10, 10, 10, 10);
  layout->setSpacing(0);

  auto* info = new QLabel(QString::fromUtf8(INFO_TEXT), this);
  info->setObjectName("settings_info");
  info->setWordWrap(true);
  info->setMaximumWidth(940);
  info->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  layout->addWidget(info);
  layout->addSpacing(6);
  auto* note = new QLabel(catalog_note, this);
  note->setObjectName("settings_catalog_note");
  note->setTextFormat(Qt::RichText);
  // With no note, the label is hidden, so no blank line is left above the filter.
  note->setVisible(!catalog_note.isEmpty());
  layout->addWidget(note);
  layout->addSpacing(10);
  // The link's target is ignored: any link in the note starts update_catalog, which may be empty.
  connect(note, &QLabel::linkActivated, this, [update_catalog = std::move(update_catalog)] {
    if (update_catalog) update_catalog();
  });

  auto* tools = new QHBoxLayout();
  tools->setSpacing(0);
  tools->addWidget(new QLabel(QStringLiteral("Filter:"), this));
  tools->addSpacing(6);
  filter_ = new QComboBox(this);
  filter_->setObjectName("settings_filter");
  filter_->setEditable(false);
  // Wide enough for "eingeschränkt empfohlen" (23 characters), so the box keeps its width
  // whichever filter is chosen.
  filter_->setMinimumContentsLength(24);
  filter_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  for (const auto& name : filter_names()) filter_->addItem(name);
  // With "alle" as the start, the first refresh_tree shows every item.
  filter_->setCurrentText(QStringLiteral("alle"));
  tools->addWidget(filter_);
  tools->addSpacing(20);
  auto* all_on = new QPushButton(QStringLiteral("alle ein"), this);
  all_on->setObjectName("settings_all_on");
  tools->addWidget(all_on);
  tools->addSpacing(6);
  auto* all_off = new QPushButton(QStringLiteral("alle aus"), this);
  all_off->setObjectName("settings_all_off");
  tools->addWidget(all_off);
  tools->addStretch(1);
  layout->addLayout(tools);
  layout->addSpacing(10);

  table_ = new QTreeWidget(this);
  table_->setObjectName("settings_table");
  table_->setColumnCount(COLUMN_COUNT);
  table_->setHeaderLabels({QStringLiteral("Kategorie"), QStringLiteral("Migrieren"), QStringLiteral("Key"),
                           QStringLiteral("Backup"), QStringLiteral("Zielrechner")});
  table_->headerItem()->setTextAlignment(COL_SEL, Qt::AlignCenter);
  QHeaderView* header = table_->header();
  header->setStretchLastSection(false);
  header->setSectionResizeMode(COL_CAT, QHeaderView::ResizeToContents);
  header->setSectionResizeMode(COL_SEL, QHeaderView::ResizeToContents);
  // Key takes all the width that is left; the value columns are sized by fit_columns and can still
  // be dragged.
  header->setSectionResizeMode(COL_KEY, QHeaderView::Stretch);
  header->setSectionResizeMode(COL_A, QHeaderView::Interactive);
  header->setSectionResizeMode(COL_B, QHeaderView::Interactive);
  table_->setTextElideMode(Qt::ElideMiddle);
  table_->setRootIsDecorated(false);
  table_->setItemsExpandable(false);
  table_->setUniformRowHeights(true);
  table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // No editing and no expanding, so a double click only toggles, through eventFilter.
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setExpandsOnDoubleClick(false);
  // Mouse events arrive at the viewport, not at the tree widget itself, so the filter goes there.
  table_->viewport()->installEventFilter(this);
  layout->addWidget(table_, 1);
  // Both settings.xml alike: an empty table alone would look like a list that failed to load.
  auto* no_differences = new QLabel(QStringLiteral("Keine Unterschiede: beide settings.xml sind gleich."), this);
  no_differences->setObjectName("settings_no_differences");
  no_differences->setAlignment(Qt::AlignCenter);
  no_differences->setVisible(items_.empty());
  layout->addWidget(no_differences);
  layout->addSpacing(8);

  auto* group = new QGroupBox(QStringLiteral("Beschreibung zum ausgewählten Key"), this);
  auto* group_layout = new QVBoxLayout(group);
  group_layout->setContentsMargins(8, 8, 8, 8);
  description_ = new QPlainTextEdit(group);
  description_->setObjectName("settings_description");
  description_->setReadOnly(true);
  description_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  description_->setWordWrapMode(QTextOption::WordWrap);
  const int frame = 2 * description_->frameWidth() + 8;
  // Five text lines plus both frames and 8 pixels; for example, lineSpacing 16 and frameWidth 1
  // give 80 + 10 = 90 pixels.
  description_->setFixedHeight(description_->fontMetrics().lineSpacing() * 5 + frame);
  group_layout->addWidget(description_);
  layout->addWidget(group);
  layout->addSpacing(10);

  auto* buttons = new QHBoxLayout();
  buttons->setSpacing(0);
  buttons->addStretch(1);
  auto* cancel = new QPushButton(QStringLiteral("Abbrechen"), this);
  cancel->setObjectName("settings_cancel");
  buttons->addWidget(cancel);
  buttons->addSpacing(8);
  auto* apply = new QPushButton(QStringLiteral("Übernehmen"), this);
  apply->setObjectName("settings_apply");
  buttons->addWidget(apply);
  layout->addLayout(buttons);

  connect(filter_, &QComboBox::currentTextChanged, this, [this] { refresh_tree(); });
  connect(all_on, &QPushButton::clicked, this,
          [this] { _bulk_select(get_filtered_items(), true, [this] { refresh_tree(); }); });
  connect(all_off, &QPushButton::clicked, this,
          [this] { _bulk_select(get_filtered_items(), false, [this] { refresh_tree(); }); });
  connect(table_, &QTreeWidget::itemSelectionChanged, this, [this] { update_description(); });
  connect(apply, &QPushButton::clicked, this, &SettingsDialog::apply_and_close);
  connect(cancel, &QPushButton::clicked, this, &QDialog::close);

  // Enter must never press "alle ein" (it would tick machine-bound keys too) nor any other
  // button: only "Übernehmen", once the user has moved the focus onto it (keyPressEvent). No
  // button is a default one, which a dialog would otherwise pick for Enter by itself.
  for (auto* button : findChildren<QPushButton*>()) {
    button->setDefault(false);
    button->setAutoDefault(false);
  }
  // Kept for keyPressEvent, which lets Enter press only this button.
  apply_ = apply;

  // Fills the table, and the description shows "Kein Key ausgewählt.".
  refresh_tree();
}

const std::vector<QString>& SettingsDialog::filter_names() {
  // Built once; the order here is the order in the drop-down list.
  static const std::vector<QString> names = {QStringLiteral("empfohlen"), QStringLiteral("eingeschränkt empfohlen"),
                                             QStringLiteral("risiko"), QStringLiteral("nicht empfohlen"),
                                             QStringLiteral("alle")};
  return names;
}

QString SettingsDialog::category_label(std::string_view category) {
  if (category == CATEGORY_PORTABLE) return QStringLiteral("empfohlen");
  if (category == CATEGORY_RISK) return QStringLiteral("risiko");
  if (category == CATEGORY_VOLATILE) return QStringLiteral("nicht empfohlen");
  if (category == CATEGORY_UNKNOWN) return QStringLiteral("eingeschränkt empfohlen");
  // A category outside the four known ones is shown as its raw text.
  return qt_text(std::string(category));
}

bool SettingsDialog::only_in_target(const DiffItem& item) { return item.a_value == MISSING_VALUE; }

std::string SettingsDialog::_option_tag_from_identity(std::string_view key) { return option_tag_from_identity(key); }

void SettingsDialog::_bulk_select(const std::vector<DiffItem*>& diff_items, bool value,
                                  const std::function<void()>& refresh_fn) {
  // "alle ein" never ticks an item only the target has, and "alle aus" clears every given item.
  for (DiffItem* item : diff_items) item->selected = value && !only_in_target(*item);
  if (refresh_fn) refresh_fn();
}

std::vector<DiffItem*> SettingsDialog::get_filtered_items() {
  // Empty for "alle", which lets every item through.
  const std::string category = category_of_filter(filter_->currentText());
  std::vector<DiffItem*> shown;
  for (auto& item : items_) {
    // Pointers into items_ stay valid because the dialog never adds or removes items after
    // construction.
    if (category.empty() || item.category == category) shown.push_back(&item);
  }
  return shown;
}

void SettingsDialog::set_desc_text(const QString& text) { description_->setPlainText(text); }

void SettingsDialog::update_description() {
  const std::string key = first_selected_key();
  // The check looks at the table's selection; the key was already read from the top-most selected
  // row.
  if (table_->selectedItems().isEmpty()) {
    set_desc_text(QString::fromUtf8(NO_KEY_SELECTED));
    return;
  }
  const auto found = descriptions_.find(key);
  // An empty catalog text counts as no description.
  set_desc_text(found == descriptions_.end() || found->second.empty() ? QString::fromUtf8(NO_DESCRIPTION)
                                                                      : qt_text(found->second));
}

void SettingsDialog::refresh_tree() {
  // The row the user works on: the current one while it is selected, else the first selected.
  std::string keep;
  // The current row comes first, so after a rebuild the user stays on the row they last moved to.
  if (QTreeWidgetItem* current = table_->currentItem(); current != nullptr && current->isSelected()) {
    keep = key_of(current);
  }
  if (keep.empty()) keep = first_selected_key();

  // clear() and the refill would otherwise fire itemSelectionChanged midway; the description is
  // updated once at the end instead.
  const QSignalBlocker block(table_);
  table_->clear();
  QList<QTreeWidgetItem*> rows;
  for (const DiffItem* item : get_filtered_items()) {
    auto* row = new QTreeWidgetItem();
    row->setText(COL_CAT, category_label(item->category));
    row->setTextAlignment(COL_SEL, Qt::AlignCenter);
    if (only_in_target(*item)) {
      row->setText(COL_SEL, QStringLiteral("–"));
      row->setToolTip(COL_SEL, QString::fromUtf8(ONLY_IN_TARGET));
      row->setForeground(COL_SEL, table_->palette().brush(QPalette::Disabled, QPalette::Text));
    } else {
      row->setText(COL_SEL, item->selected ? QStringLiteral("1") : QStringLiteral("0"));
    }
    row->setText(COL_KEY, qt_text(item->key));
    // The row names its item by position: the key's bytes never go through a QString and back.
    row->setData(COL_KEY, Qt::UserRole, QVariant::fromValue(static_cast<qulonglong>(item - items_.data())));
    row->setToolTip(COL_KEY, qt_text(item->key));
    row->setText(COL_A, qt_text(item->a_value));
    row->setToolTip(COL_A, qt_text(item->a_value));
    row->setText(COL_B, qt_text(item->b_value));
    row->setToolTip(COL_B, qt_text(item->b_value));
    rows.append(row);
  }
  table_->addTopLevelItems(rows);
  fit_columns();
  // After a rebuild only this one row is selected again. If the filter now hides it, row_of gives
  // null and nothing is selected.
  if (!keep.empty()) show_row(row_of(keep));
  update_description();
}

void SettingsDialog::fit_columns() {
  // For example, a viewport 900 pixels wide gives 180; the width never goes below 60.
  const int limit = std::max(table_->viewport()->width() / 5, 60);
  for (const int column : {COL_A, COL_B}) {
    table_->resizeColumnToContents(column);
    const int header_width = table_->header()->sectionSizeHint(column);
    // For example, contents of 400, a limit of 180 and a header of 70 give 180; the header hint
    // always wins over the limit.
    table_->setColumnWidth(column, std::max(std::min(table_->columnWidth(column), limit), header_width));
  }
}

void SettingsDialog::keyPressEvent(QKeyEvent* event) {
  if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) {
    // Every other key keeps the dialog's usual handling, Escape among them.
    QDialog::keyPressEvent(event);
    return;
  }
  // Enter with the focus anywhere else is swallowed.
  if (focusWidget() == apply_) apply_->click();
}

QString SettingsDialog::catalog_note(const std::optional<CatalogSnapshot>& catalog) {
  // The note's link is handled by the constructor's linkActivated connection, not by its address.
  if (!catalog || catalog->key_count == 0) {
    return QStringLiteral("Ohne Optionsliste verglichen: Einordnung nur grob. "
                          "<a href=\"update\">Katalog aktualisieren?</a>");
  }
  return qt_text(CatalogChangesDialog::_fmt_snapshot("Verglichen mit der Optionsliste", *catalog))
      .toHtmlEscaped();
}

void SettingsDialog::toggle_selected(int viewport_y) {
  // x = 1 picks the row at that height; below the last row itemAt gives null.
  std::string key = key_of(table_->itemAt(QPoint(1, viewport_y)));
  if (key.empty()) key = first_selected_key();
  if (key.empty()) return;
  for (auto& item : items_) {
    // Every item with this key flips, and an item only the target has never does.
    if (item.key == key && !only_in_target(item)) item.selected = !item.selected;
  }
  refresh_tree();
  // refresh_tree restored the row it kept; this moves the selection to the toggled row instead.
  show_row(row_of(key));
  // show_row blocks signals, so the description is updated here to match the new selection.
  update_description();
}

void SettingsDialog::apply_and_close() {
  std::vector<std::string> keys;
  for (const auto& item : items_) {
    // Keys are collected in items_ order, whatever the filter or table shows.
    if (item.selected) keys.push_back(item.key);
  }
  // Read before keys is moved away.
  const auto count = keys.size();
  if (store_keys_) store_keys_(std::move(keys));
  // The dialog stays until the box is dismissed, so the count is read beside the list it counts.
  prompter_.show_info(QStringLiteral("settings.xml"), QStringLiteral("Ausgewählt: %1 Keys").arg(count),
                      [dialog = QPointer<SettingsDialog>(this)] {
                        // Null if the user already closed the dialog and it deleted itself.
                        if (dialog) dialog->close();
                      });
}

bool SettingsDialog::eventFilter(QObject* watched, QEvent* event) {
  // Only the table's viewport is handled here.
  if (watched != table_->viewport()) return QDialog::eventFilter(watched, event);
  const auto type = event->type();
  // A resize refits the value columns and still goes on to the table.
  if (type == QEvent::Resize) fit_columns();
  // Right and middle clicks, and all other events, pass on untouched.
  if (type != QEvent::MouseButtonDblClick && type != QEvent::MouseButtonPress) return false;
  const auto* mouse = static_cast<QMouseEvent*>(event);
  if (mouse->button() != Qt::LeftButton) return false;
  const int y = static_cast<int>(mouse->position().y());
  if (type == QEvent::MouseButtonDblClick) {
    toggle_selected(y);
    // Consumed, so the tree does not also handle the double click.
    return true;
  }
  // A click below the rows keeps the selection, so that a double click there toggles it.
  return table_->itemAt(QPoint(1, y)) == nullptr;
}

std::string SettingsDialog::key_of(const QTreeWidgetItem* row) const {
  if (row == nullptr) return {};
  const auto index = static_cast<std::size_t>(row->data(COL_KEY, Qt::UserRole).toULongLong());
  // An index outside items_ gives an empty key, which callers treat as "no row".
  return index < items_.size() ? items_[index].key : std::string();
}

QTreeWidgetItem* SettingsDialog::row_of(const std::string& key) const {
  // Linear search; the first row whose item has this key wins.
  for (int i = 0; i < table_->topLevelItemCount(); ++i) {
    QTreeWidgetItem* row = table_->topLevelItem(i);
    if (key_of(row) == key) return row;
  }
  return nullptr;
}

void SettingsDialog::show_row(QTreeWidgetItem* row) {
  if (row == nullptr) return;
  const QSignalBlocker block(table_);
  // ClearAndSelect leaves this row as the only selected one.
  table_->setCurrentItem(row, 0, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  table_->setFocus(Qt::OtherFocusReason);
  // Brings the row into view after a rebuild or a toggle.
  table_->scrollToItem(row);
}

std::string SettingsDialog::first_selected_key() const {
  for (int i = 0; i < table_->topLevelItemCount(); ++i) {
    QTreeWidgetItem* row = table_->topLevelItem(i);
    // Rows are read top to bottom, so this is the highest selected row, not the one the user
    // selected first.
    if (row->isSelected()) return key_of(row);
  }
  return {};
}

}  // namespace deckhort::app
