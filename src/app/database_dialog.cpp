/*
 * Builds the dialog that edits path rules for the backup's track databases and previews their
 * effect. The constructor builds the widgets and then calls rules_edited once, so the initial
 * rules are checked and the apply button set before any edit; after that it starts a first preview
 * at once. Every later edit goes through rules_edited: an edit in the new-folder column, the
 * backup-wins box, or a drive group's edited signal. rules_edited validates all rows and requests
 * a delayed preview from the LatestTask. start_preview collects the usable rules and records their
 * rows in preview_rows_, so show_preview can map each per-rule count back to its row. apply passes
 * the home rules and the drive roots to on_apply_ only while rules_usable_ holds, then accepts.
 */
#include "app/database_dialog.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/folder_start.h"
#include "app/job_runner.h"
#include "app/latest_task.h"
#include "app/live_edit_delegate.h"
#include "app/prompter.h"
#include "app/qt_text.h"
#include "app/screen_fit.h"
#include "deckhort/base/text.h"

namespace deckhort::app {

namespace fs = std::filesystem;

namespace {

// COLUMN_COUNT follows the last enumerator, so it equals the number of columns and sizes the
// table.
enum Column { COL_PREFIX, COL_SONGS, COL_NEW, COL_CHOOSE, COL_PREVIEW, COLUMN_COUNT };

// Typing a prefix gives one preview once the text has rested this long, not one per key.
constexpr int PREVIEW_DELAY_MS = 300;

// The text says empty rows keep their paths; choice and start_preview honour this by skipping
// blank rows.
const char* const INFO_TEXT =
    "VirtualDJ merkt sich Cue-Punkte, Beatgrid, BPM und Tags jedes Titels unter seinem vollständigen Pfad. "
    "Liegen die Titel auf diesem Computer in anderen Ordnern, trage für jeden Ordner des Backups den neuen "
    "Ordner ein. Leere Zeilen behalten ihre Pfade.";

// Reads the old prefix back from the read-only first column; add_row puts an item there for every
// row.
std::string row_prefix(const QTableWidget& table, int row) { return utf8(table.item(row, COL_PREFIX)->text()); }

}  // namespace

DatabaseDialog::DatabaseDialog(QWidget* parent, JobRunner& jobs, Prompter& prompter, DatabaseDialogInput input,
                               const DatabaseDialogChoice& initial, std::function<void(DatabaseDialogChoice)> on_apply)
    : QDialog(parent), jobs_(jobs), prompter_(prompter), input_(std::move(input)), on_apply_(std::move(on_apply)) {
  setObjectName("database_dialog");
  // The dialog is deleted when it closes, so the folder chooser callbacks hold it through a
  // QPointer rather than a raw pointer.
  setAttribute(Qt::WA_DeleteOnClose);
  setModal(false);
  setWindowTitle(QStringLiteral("database.xml: Pfade anpassen"));
  // A taller start size when drives exist leaves room for their groups below the home table.
  resize(960, input_.databases.drives.empty() ? 560 : 760);
  fit_into_screen(this);
  build(initial);
  // build must run first because rules_edited and start_preview read the table, the check box, the
  // labels and preview_task_.
  rules_edited();
  // This first preview starts at once instead of waiting for the delay that rules_edited just
  // requested.
  start_preview();
}

DatabaseDialog::~DatabaseDialog() = default;

void DatabaseDialog::build(const DatabaseDialogChoice& initial) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(10, 10, 10, 10);

  auto* info = new QLabel(QString::fromUtf8(INFO_TEXT), this);
  info->setWordWrap(true);
  layout->addWidget(info);

  const PrefixListing& home = input_.databases.home_prefixes;
  auto* home_title = new QLabel(
      qt_text("<b>Home-Ordner</b> – database.xml des Backups, " + utf8(qt_count(home.songs)) + " Songs"), this);
  home_title->setObjectName("database_home_title");
  layout->addWidget(home_title);

  const auto& groups = home.groups;
  // One row per folder group of the home database.
  table_ = new QTableWidget(static_cast<int>(groups.size()), COLUMN_COUNT, this);
  table_->setObjectName("database_prefixes");
  table_->setHorizontalHeaderLabels({QStringLiteral("Ordner im Backup"), QStringLiteral("Songs"),
                                     QStringLiteral("Neuer Ordner"), QString(), QStringLiteral("Vorschau")});
  table_->verticalHeader()->hide();
  table_->setSelectionMode(QAbstractItemView::NoSelection);
  // The preview follows each keystroke; its column is as wide as its longest text from the
  // start, so the folder columns keep their widths while previews come and go, and a long
  // folder is cut in the middle instead of wrapping.
  table_->setItemDelegateForColumn(COL_NEW, new LiveEditDelegate(table_));
  table_->setWordWrap(false);
  table_->setTextElideMode(Qt::ElideMiddle);
  auto* header = table_->horizontalHeader();
  header->setSectionResizeMode(COL_PREFIX, QHeaderView::Stretch);
  header->setSectionResizeMode(COL_SONGS, QHeaderView::ResizeToContents);
  header->setSectionResizeMode(COL_NEW, QHeaderView::Stretch);
  header->setSectionResizeMode(COL_CHOOSE, QHeaderView::ResizeToContents);
  header->setSectionResizeMode(COL_PREVIEW, QHeaderView::Fixed);
  // The sample text has the widest counts the column is sized for; wider counts are cut in the
  // middle by the elide mode.
  header->resizeSection(
      COL_PREVIEW, table_->fontMetrics().horizontalAdvance(QStringLiteral("999.999 zugeordnet, 999.999 gefunden")) +
                       4 * table_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 16);
  // A row takes the new prefix of the last rule in `initial` whose old prefix equals its group's
  // prefix; with no match the row starts empty.
  for (std::size_t i = 0; i < groups.size(); ++i) {
    std::string new_prefix;
    for (const RemapRule& rule : initial.home.rules) {
      if (rule.old_prefix == groups[i].prefix) new_prefix = rule.new_prefix;
    }
    add_row(static_cast<int>(i), groups[i], new_prefix);
  }
  layout->addWidget(table_, 1);
  // Beside the drives the home folder's table is as tall as its rows (a few, then it scrolls),
  // and the drives below get the room that is left.
  if (!input_.databases.drives.empty()) {
    constexpr int MOST_HOME_ROWS_SHOWN = 6;
    // With 10 rows the table is 6 rows tall and scrolls; with 0 rows it still keeps room for one.
    // The height adds the header and the frame on both sides.
    const int rows = std::clamp(table_->rowCount(), 1, MOST_HOME_ROWS_SHOWN);
    table_->setMaximumHeight(table_->horizontalHeader()->sizeHint().height() +
                             rows * table_->verticalHeader()->defaultSectionSize() + 2 * table_->frameWidth());
  }

  std::string totals = "Songs in der database.xml des Backups: " + utf8(qt_count(home.songs));
  // The streaming/web count is mentioned only when it is above zero.
  if (home.without_local_path > 0) {
    totals += ", davon ohne lokalen Pfad (Streaming, Web): " + utf8(qt_count(home.without_local_path));
  }
  // A non-null target means the songs are merged into an existing database; otherwise the backup's
  // database is taken over.
  totals += input_.databases.target ? ". Das Ziel hat schon eine database.xml: die Songs werden eingefügt."
                                    : ". Das Ziel hat noch keine database.xml: sie wird übernommen.";
  layout->addWidget(new QLabel(qt_text(totals), this));
  // build_drives returns null without drives, so nothing is added then; otherwise the drives
  // section shares the leftover height with the table.
  if (QWidget* drives = build_drives(initial)) layout->addWidget(drives, 1);

  backup_wins_ = new QCheckBox(QStringLiteral("Backup gewinnt"), this);
  backup_wins_->setObjectName("database_backup_wins");
  backup_wins_->setToolTip(
      QStringLiteral("Songs, die beide Datenbanken kennen, übernehmen den Eintrag des Backups statt den des Ziels."));
  backup_wins_->setChecked(initial.home.backup_wins);
  // The drives merge into the databases on them: the choice counts for them too.
  backup_wins_->setEnabled(input_.databases.target != nullptr || !drive_groups_.empty());
  layout->addWidget(backup_wins_);

  summary_ = new QLabel(this);
  summary_->setObjectName("database_preview");
  summary_->setWordWrap(true);
  layout->addWidget(summary_);
  problem_ = new QLabel(this);
  problem_->setObjectName("database_problem");
  problem_->setWordWrap(true);
  problem_->setStyleSheet(QStringLiteral("color: #b00020;"));
  layout->addWidget(problem_);

  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  apply_button_ = new QPushButton(QStringLiteral("Übernehmen"), this);
  apply_button_->setObjectName("database_apply");
  apply_button_->setDefault(true);
  auto* cancel_button = new QPushButton(QStringLiteral("Abbrechen"), this);
  cancel_button->setObjectName("database_cancel");
  buttons->addWidget(apply_button_);
  buttons->addWidget(cancel_button);
  layout->addLayout(buttons);

  // The task gets the delay and start_preview as the work to do once a request comes due.
  preview_task_ = new LatestTask(
      jobs_, PREVIEW_DELAY_MS, [this] { start_preview(); }, this);
  // Only the new-folder column counts. show_preview writes the preview column, which also emits
  // itemChanged, and this filter keeps those writes from starting rules_edited again in a loop.
  connect(table_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
    if (item->column() == COL_NEW) rules_edited();
  });
  connect(backup_wins_, &QCheckBox::toggled, this, &DatabaseDialog::rules_edited);
  connect(apply_button_, &QPushButton::clicked, this, &DatabaseDialog::apply);
  connect(cancel_button, &QPushButton::clicked, this, &QDialog::reject);
}

// Returns null when the backup has no drives. When the drives are left out it returns just the
// caption. Otherwise it adds one DriveRuleGroup per offer inside a scroll area and keeps each in
// drive_groups_.
QWidget* DatabaseDialog::build_drives(const DatabaseDialogChoice& initial) {
  const std::vector<DriveDatabaseOffer>& drives = input_.databases.drives;
  if (drives.empty()) return nullptr;
  auto* section = new QWidget(this);
  section->setObjectName("database_drives");
  auto* layout = new QVBoxLayout(section);
  layout->setContentsMargins(0, 6, 0, 0);
  std::string caption =
      "<b>Musik-Laufwerke</b> – jede Datenbank wird auf ihr Laufwerk geschrieben; ein Laufwerk "
      "mit neuem Buchstaben oder Einhängeordner bekommt eine Regel für alle seine Pfade.";
  if (input_.drives_left_out) {
    caption = "<b>Musik-Laufwerke</b> – werden nicht übertragen: „Datenbanken der Musik-Laufwerke mitsichern“ ist aus.";
  }
  auto* title = new QLabel(qt_text(caption), section);
  title->setObjectName("database_drives_title");
  title->setWordWrap(true);
  layout->addWidget(title);
  // No groups are made here, so drive_groups_ stays empty and drive_roots returns no entries.
  if (input_.drives_left_out) return section;

  // Many drives scroll; the home folder's table above keeps its room.
  auto* scroll = new QScrollArea(section);
  // Resizable so the groups take the scroll area's full width.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* groups = new QWidget(scroll);
  auto* groups_layout = new QVBoxLayout(groups);
  groups_layout->setContentsMargins(0, 0, 0, 0);
  for (const DriveDatabaseOffer& offer : drives) {
    // A drive starts with its offered new prefix, or empty without an offer; the last entry in
    // initial.drives with the same folder overrides it.
    std::string root = offer.offered ? offer.offered->new_prefix : std::string();
    for (const DriveNewRoot& given : initial.drives) {
      if (given.folder == offer.drive.folder) root = given.root;
    }
    auto* group = new DriveRuleGroup(offer, root, prompter_, groups);
    connect(group, &DriveRuleGroup::edited, this, &DatabaseDialog::rules_edited);
    groups_layout->addWidget(group);
    drive_groups_.push_back(group);
  }
  // The stretch keeps a few groups at the top instead of spreading them out.
  groups_layout->addStretch(1);
  scroll->setWidget(groups);
  layout->addWidget(scroll, 1);
  return section;
}

// Only the new-folder cell is editable: the other cells get ItemIsEnabled alone, which drops the
// editable flag.
void DatabaseDialog::add_row(int row, const PrefixGroup& group, const std::string& new_prefix) {
  auto* prefix = new QTableWidgetItem(qt_shown(group.prefix));
  prefix->setFlags(Qt::ItemIsEnabled);
  table_->setItem(row, COL_PREFIX, prefix);
  auto* songs = new QTableWidgetItem(qt_count(group.songs));
  songs->setFlags(Qt::ItemIsEnabled);
  songs->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
  table_->setItem(row, COL_SONGS, songs);
  table_->setItem(row, COL_NEW, new QTableWidgetItem(qt_text(new_prefix)));
  auto* preview = new QTableWidgetItem();
  preview->setFlags(Qt::ItemIsEnabled);
  table_->setItem(row, COL_PREVIEW, preview);
  auto* choose = new QPushButton(QStringLiteral("Ordner wählen …"), table_);
  choose->setObjectName("database_choose_folder");
  table_->setCellWidget(row, COL_CHOOSE, choose);
  // The row is captured by value; rows are only added here, never moved or removed, so it stays
  // correct.
  connect(choose, &QPushButton::clicked, this, [this, row] { choose_folder(row); });
}

// The prompter calls back later; the callback does nothing if the dialog is gone or nothing was
// chosen. Setting the text emits itemChanged, which runs rules_edited.
void DatabaseDialog::choose_folder(int row) {
  QPointer<DatabaseDialog> self(this);
  prompter_.choose_folder(QStringLiteral("Neuer Ordner für ") + table_->item(row, COL_PREFIX)->text(),
                          folder_chooser_start(table_->item(row, COL_NEW)->text(), StartPlace::music),
                          [self, row](std::optional<QString> folder) {
                            if (self && folder) self->table_->item(row, COL_NEW)->setText(*folder);
                          });
}

// In the order of drive_groups_, which is the order of the offers in build_drives.
std::vector<DriveNewRoot> DatabaseDialog::drive_roots() const {
  std::vector<DriveNewRoot> roots;
  for (const DriveRuleGroup* group : drive_groups_) roots.push_back(group->new_root());
  return roots;
}

// Uses the same trimming and check as rules_edited: blank rows and rows with a problem give no
// rule. apply only calls this when no row has a problem.
DatabaseMoveChoice DatabaseDialog::choice() const {
  DatabaseMoveChoice chosen;
  chosen.backup_wins = backup_wins_->isChecked();
  for (int row = 0; row < table_->rowCount(); ++row) {
    const std::string new_prefix = trim(utf8(table_->item(row, COL_NEW)->text()));
    if (new_prefix.empty()) continue;
    RemapRule rule{row_prefix(*table_, row), new_prefix};
    if (remap_rule_problem(rule).empty()) chosen.rules.push_back(std::move(rule));
  }
  return chosen;
}

// Collects one problem per line, home rows first and then the drives. The apply button is enabled
// only when the list is empty.
void DatabaseDialog::rules_edited() {
  std::string problems;
  for (int row = 0; row < table_->rowCount(); ++row) {
    const std::string new_prefix = trim(utf8(table_->item(row, COL_NEW)->text()));
    if (new_prefix.empty()) continue;
    const std::string problem = remap_rule_problem({row_prefix(*table_, row), new_prefix});
    if (!problem.empty()) problems += (problems.empty() ? "" : "\n") + problem;
  }
  for (const DriveRuleGroup* group : drive_groups_) {
    const std::string problem = group->problem();
    if (!problem.empty()) problems += (problems.empty() ? "" : "\n") + problem;
  }
  rules_usable_ = problems.empty();
  problem_->setText(qt_text(problems));
  apply_button_->setEnabled(rules_usable_);
  // The preview is requested even when problems exist; start_preview simply leaves the bad rows
  // out.
  preview_task_->request();
}

void DatabaseDialog::start_preview() {
  TrackMoveOptions options;
  options.backup_wins = backup_wins_->isChecked();
  options.check_exists = true;
  // The index of each rule in options.rules matches its entry in preview_rows_. For example, with
  // rows 0 and 2 filled and row 1 blank, preview_rows_ is {0, 2}, and counts.rules[1] belongs to
  // row 2.
  preview_rows_.clear();
  for (int row = 0; row < table_->rowCount(); ++row) {
    const std::string new_prefix = trim(utf8(table_->item(row, COL_NEW)->text()));
    RemapRule rule{row_prefix(*table_, row), new_prefix};
    if (new_prefix.empty() || !remap_rule_problem(rule).empty()) continue;
    options.rules.push_back(std::move(rule));
    preview_rows_.push_back(row);
  }
  summary_->setText(QStringLiteral("Vorschau wird berechnet …"));
  // A slower earlier preview must not overwrite the one of the rules now entered.
  preview_task_->run([backup = input_.databases.home, target = input_.databases.target, options = std::move(options)](
                         const std::atomic<bool>&) { return preview_track_move(*backup, target.get(), options); },
                     [this](const TrackMoveCounts& counts) { show_preview(counts); });
}

void DatabaseDialog::show_preview(const TrackMoveCounts& counts) {
  // Every preview cell is cleared first, so rows whose rule was emptied or became invalid lose
  // their old counts.
  for (int row = 0; row < table_->rowCount(); ++row) table_->item(row, COL_PREVIEW)->setText(QString());
  // Bounded by both sizes, so a count list that does not match preview_rows_ never indexes past
  // either.
  for (std::size_t i = 0; i < preview_rows_.size() && i < counts.rules.size(); ++i) {
    table_->item(preview_rows_[i], COL_PREVIEW)
        ->setText(qt_count(counts.rules[i].matched) + QStringLiteral(" zugeordnet, ") +
                  qt_count(counts.rules[i].existing) + QStringLiteral(" gefunden"));
  }
  // The summary's found count is the sum over the rules; for example, rules finding 120 and 30
  // songs give 150.
  std::int64_t existing = 0;
  for (const RuleCount& rule : counts.rules) existing += rule.existing;
  std::string text = "Vorschau: " + utf8(qt_count(counts.changed)) + " von " + utf8(qt_count(counts.songs)) +
                     " Songs bekommen einen neuen Pfad, " + utf8(qt_count(existing)) +
                     " davon auf diesem Computer gefunden; " + utf8(qt_count(counts.unmatched)) +
                     " behalten ihren Pfad.";
  // With a target the merge outcome is shown; without one only the conflicts matter.
  if (input_.databases.target) {
    text += "\nIm Ziel: " + utf8(qt_count(counts.added)) + " hinzugefügt, " + utf8(qt_count(counts.kept)) +
            " behalten, " + utf8(qt_count(counts.replaced)) + " ersetzt, " + utf8(qt_count(counts.conflicts)) +
            " Konflikte.";
  } else {
    text += "\nKonflikte: " + utf8(qt_count(counts.conflicts)) + ".";
  }
  if (counts.conflicts > 0) text += " Songs mit doppeltem Pfad werden ausgelassen.";
  summary_->setText(qt_text(text));
}

// Guarded again in case apply runs while problems remain. on_apply_ may be empty, and the dialog
// is accepted only after the callback has the choice.
void DatabaseDialog::apply() {
  if (!rules_usable_) return;
  if (on_apply_) on_apply_(DatabaseDialogChoice{choice(), drive_roots()});
  accept();
}

}  // namespace deckhort::app
