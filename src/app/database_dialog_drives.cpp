/*
 * Builds one group box per music drive for the path dialog. The group shows where the drive was at
 * backup time, a root field with a folder button, a read-only table of the drive's folders, and an
 * optional note. The constructor ends with root_edited, which fills the table's "Wird zu" column
 * and emits edited. Each later change to the field, whether typed or picked in the chooser, runs
 * root_edited again. The dialog listens to edited and reads problem() and new_root(). A drive that
 * is not attached has its field and button disabled and never has a problem, and every one of its
 * rows shows "bleibt".
 */
#include "app/database_dialog_drives.h"

#include <algorithm>
#include <optional>

#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/folder_start.h"
#include "app/prompter.h"
#include "app/qt_text.h"
#include "deckhort/base/text.h"

namespace deckhort::app {

namespace {

enum Column { COL_PREFIX, COL_SONGS, COL_MOVED, COLUMN_COUNT };

// A drive with many folders scrolls inside its group instead of pushing the others away.
constexpr int MOST_ROWS_SHOWN = 4;

}  // namespace

// The display name comes from the drive's label and location, followed by the song count of its
// database.
std::string drive_group_title(const DriveDatabaseOffer& offer) {
  const std::string where = offer.drive.where();
  return drive_display_name(offer.drive.label, where) + " – " + utf8(qt_count(offer.prefixes.songs)) + " Songs";
}

DriveRuleGroup::DriveRuleGroup(const DriveDatabaseOffer& offer, const std::string& root, Prompter& prompter,
                               QWidget* parent)
    : QGroupBox(parent), offer_(offer), prompter_(prompter) {
  // The object names carry the drive's folder, so each group, field and table can be told apart.
  setObjectName(qt_text("drive_group_" + offer.drive.folder));
  setTitle(qt_shown(drive_group_title(offer)));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 6, 8, 6);

  // Two lines: where the drive was and whether it is here now, then its new root. A long mount
  // folder keeps the field wide enough to read.
  auto* rule = new QGridLayout();
  rule->setHorizontalSpacing(8);
  rule->setVerticalSpacing(4);
  const std::string old_root = drive_root_prefix(offer.drive.where());
  rule->addWidget(new QLabel(QStringLiteral("Beim Backup:"), this), 0, 0);
  auto* state = new QLabel(this);
  state->setObjectName("drive_state");
  state->setTextFormat(Qt::RichText);
  // Escaped because the state label is rich text; the red span in the unattached case relies on
  // this.
  const QString was = qt_shown(old_root).toHtmlEscaped();
  rule->addWidget(state, 0, 1, 1, 2);
  rule->addWidget(new QLabel(QStringLiteral("Jetzt:"), this), 1, 0);
  root_ = new QLineEdit(this);
  root_->setObjectName(qt_text("drive_root_" + offer.drive.folder));
  auto* choose = new QPushButton(QStringLiteral("Ordner wählen …"), this);
  choose->setObjectName("drive_choose_folder");
  // An attached drive gets the given root, and its placeholder says the old root stays while the
  // field is empty. Otherwise `root` is not used and the field stays empty.
  if (offer.attached) {
    root_->setText(qt_shown(root));
    root_->setPlaceholderText(qt_shown(old_root) + QStringLiteral(" bleibt"));
    state->setText(was + QStringLiteral(" – angeschlossen als ") +
                   qt_shown(drive_root_prefix(offer.attached->where())).toHtmlEscaped());
  } else {
    root_->setPlaceholderText(QStringLiteral("nicht angeschlossen"));
    root_->setEnabled(false);
    choose->setEnabled(false);
    state->setText(was + QStringLiteral(" – <span style=\"color: #b00020;\">nicht angeschlossen: die Datenbank wird "
                                        "nicht übertragen</span>"));
  }
  rule->addWidget(root_, 1, 1);
  rule->addWidget(choose, 1, 2);
  rule->setColumnStretch(1, 1);
  layout->addLayout(rule);

  const auto& groups = offer.prefixes.groups;
  prefixes_ = new QTableWidget(static_cast<int>(groups.size()), COLUMN_COUNT, this);
  prefixes_->setObjectName(qt_text("drive_prefixes_" + offer.drive.folder));
  prefixes_->setHorizontalHeaderLabels(
      {QStringLiteral("Ordner im Backup"), QStringLiteral("Songs"), QStringLiteral("Wird zu")});
  prefixes_->verticalHeader()->hide();
  prefixes_->setSelectionMode(QAbstractItemView::NoSelection);
  // Unlike the home table, this table cannot be edited at all; only the root field changes the
  // rule.
  prefixes_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  prefixes_->setWordWrap(false);
  prefixes_->setTextElideMode(Qt::ElideMiddle);
  auto* header = prefixes_->horizontalHeader();
  header->setSectionResizeMode(COL_PREFIX, QHeaderView::Stretch);
  header->setSectionResizeMode(COL_SONGS, QHeaderView::ResizeToContents);
  header->setSectionResizeMode(COL_MOVED, QHeaderView::Stretch);
  for (std::size_t i = 0; i < groups.size(); ++i) {
    const int row = static_cast<int>(i);
    prefixes_->setItem(row, COL_PREFIX, new QTableWidgetItem(qt_shown(groups[i].prefix)));
    auto* songs = new QTableWidgetItem(qt_count(groups[i].songs));
    songs->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    prefixes_->setItem(row, COL_SONGS, songs);
    prefixes_->setItem(row, COL_MOVED, new QTableWidgetItem());
  }
  // A drive with 10 folders gets a table 4 rows tall that scrolls; one with none still keeps room
  // for one row.
  const int rows_shown = std::clamp(static_cast<int>(groups.size()), 1, MOST_ROWS_SHOWN);
  prefixes_->setFixedHeight(header->sizeHint().height() +
                            rows_shown * prefixes_->verticalHeader()->defaultSectionSize() +
                            2 * prefixes_->frameWidth());
  layout->addWidget(prefixes_);

  // The count of songs without a drive path takes precedence; the empty-database note shows only
  // when there are no such songs and no folders.
  std::string kept;
  if (offer.prefixes.without_local_path > 0) {
    kept = utf8(qt_count(offer.prefixes.without_local_path)) +
           " Songs ohne Laufwerksbuchstaben oder Einhängeordner (relativ zum Laufwerk, Streaming) behalten ihren Pfad.";
  } else if (groups.empty()) {
    kept = "Die Datenbank dieses Laufwerks im Backup ist leer oder nicht lesbar.";
  }
  if (!kept.empty()) {
    auto* note = new QLabel(qt_text(kept), this);
    note->setObjectName("drive_kept");
    note->setWordWrap(true);
    layout->addWidget(note);
  }

  connect(root_, &QLineEdit::textChanged, this, &DriveRuleGroup::root_edited);
  connect(choose, &QPushButton::clicked, this, &DriveRuleGroup::choose_folder);
  // Fills the column before the group is shown. The emitted edited reaches no dialog slot yet,
  // because the dialog connects after construction and runs its own check.
  root_edited();
}

// The trimmed text, keyed by the drive's folder; an unattached drive gives its empty field.
DriveNewRoot DriveRuleGroup::new_root() const { return {offer_.drive.folder, trim(utf8(root_->text()))}; }

// No problem for an unattached drive, or when drive_root_rule makes no rule from the text.
// Otherwise the drive's name comes first, so the dialog's combined list tells the drives apart.
std::string DriveRuleGroup::problem() const {
  if (!offer_.attached) return {};
  const auto rule = drive_root_rule(offer_.drive, utf8(root_->text()));
  if (!rule) return {};
  const std::string problem = remap_rule_problem(*rule);
  return problem.empty() ? problem : drive_display_name(offer_.drive.label, offer_.drive.where()) + ": " + problem;
}

void DriveRuleGroup::root_edited() {
  std::vector<RemapRule> rules;
  // A rule is used only for an attached drive without a problem. With no rule, moved_prefixes gets
  // an empty list and each row shows "bleibt".
  if (offer_.attached && problem().empty()) {
    if (auto rule = drive_root_rule(offer_.drive, utf8(root_->text()))) rules.push_back(std::move(*rule));
  }
  const std::vector<std::string> moved = moved_prefixes(offer_.prefixes, rules);
  for (int row = 0; row < prefixes_->rowCount(); ++row) {
    const std::string& now = moved[static_cast<std::size_t>(row)];
    QTableWidgetItem* item = prefixes_->item(row, COL_MOVED);
    // moved is indexed by row, one entry per folder group; kept rows are drawn in the disabled
    // text colour and moved ones in the normal colour.
    item->setText(now.empty() ? QStringLiteral("bleibt") : qt_shown(now));
    item->setForeground(now.empty() ? palette().brush(QPalette::Disabled, QPalette::Text)
                                    : palette().brush(QPalette::Active, QPalette::Text));
  }
  emit edited();
}

// The group may be gone when the chooser answers, hence the QPointer. setText emits textChanged,
// which runs root_edited.
void DriveRuleGroup::choose_folder() {
  QPointer<DriveRuleGroup> self(this);
  prompter_.choose_folder(qt_shown("Neuer Ort von " + drive_display_name(offer_.drive.label, offer_.drive.where())),
                          folder_chooser_start(root_->text(), StartPlace::home), [self](std::optional<QString> folder) {
                            if (self && folder) self->root_->setText(*folder);
                          });
}

}  // namespace deckhort::app
