/*
 * Fills the drive rows of the Migration tab. show_backup asks a worker for the backup's drive
 * database offers against the drives attached now, and only the newest request's answer rebuilds
 * the rows, each a label and a root field. Roots the user settled are kept in settled_ for the
 * same backup and replace the offered root whenever the rows are rebuilt. rules() and new_roots()
 * read the fields back as they stand, and set_new_roots stores settled roots and fills the enabled
 * rows.
 */
#include "app/migrate_drives_box.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "app/job_runner.h"
#include "app/music_drives_panel.h"
#include "app/qt_text.h"
#include "app/window_context.h"
#include "deckhort/base/progress_text.h"
#include "deckhort/base/text.h"

namespace deckhort::app {

std::string migrate_drive_text(const DriveDatabaseOffer& offer) {
  std::string text = drive_display_name(offer.drive.label, offer.drive.where()) + " – " +
                     german_count(offer.prefixes.songs) + " Songs";
  // An attached drive shows where it is now, as in ", jetzt F:"; otherwise it is marked as not
  // attached.
  return text + (offer.attached ? ", jetzt " + offer.attached->where() : ", nicht angeschlossen");
}

// The folders of the drive's songs, for the row's tooltip (the dialog lists them all).
std::string drive_folders_text(const DriveDatabaseOffer& offer) {
  std::string text;
  for (const PrefixGroup& group : offer.prefixes.groups) {
    // Each folder goes on its own line with its song count, with no line break before the first.
    text += (text.empty() ? "" : "\n") + group.prefix + "  " + german_count(group.songs);
  }
  return text;
}

MigrateDrivesBox::MigrateDrivesBox(WindowContext& context, QWidget* parent) : QWidget(parent), context_(context) {
  setObjectName("migrate_drives_box");
  caption_ = new QLabel(QStringLiteral("Datenbanken der Musik-Laufwerke: keine im Backup"), this);
  caption_->setObjectName("migrate_drives_label");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(caption_);
  rows_layout_ = new QVBoxLayout();
  layout->addLayout(rows_layout_);
  // Shown only for a backup that holds drive databases: the tab keeps its height otherwise.
  setVisible(false);
}

void MigrateDrivesBox::show_backup(const std::filesystem::path& backup_dir) {
  // Each call gets a number, so an older answer that arrives late fails the check in the callback
  // and is dropped.
  const std::uint64_t request = ++request_;
  // Settled roots belong to one backup: picking another backup forgets them, while looking at the
  // same backup again keeps them.
  if (backup_dir != shown_backup_) settled_.clear();
  shown_backup_ = backup_dir;
  context_.jobs().run_then_callback(
      this,
      [backup_dir, source = window_drive_roots(context_)] {
        return drive_database_offers(backup_dir, find_music_drives(source));
      },
      [this, request](std::vector<DriveDatabaseOffer> offers) {
        if (request == request_) show_offers(offers);
      });
}

void MigrateDrivesBox::show_offers(const std::vector<DriveDatabaseOffer>& offers) {
  // The rows are rebuilt from scratch. Their widgets are deleted by hand because, as children of
  // this box, they would otherwise stay.
  for (Row& row : rows_) {
    delete row.text;
    delete row.new_root;
  }
  rows_.clear();
  setVisible(!offers.empty());
  caption_->setText(offers.empty() ? QStringLiteral("Datenbanken der Musik-Laufwerke: keine im Backup")
                                   : QStringLiteral("Datenbanken der Musik-Laufwerke (neuer Pfad je Laufwerk):"));
  for (const DriveDatabaseOffer& offer : offers) {
    Row row;
    row.drive = offer.drive;
    row.text = new QLabel(qt_text(displayable(migrate_drive_text(offer))), this);
    row.text->setToolTip(qt_text(displayable(drive_folders_text(offer))));
    row.new_root = new QLineEdit(this);
    row.new_root->setObjectName(qt_text("drive_rule_" + offer.drive.folder));
    row.new_root->setPlaceholderText(offer.attached ? qt_text(displayable(drive_root_prefix(offer.drive.where()))) +
                                                          QStringLiteral(" bleibt")
                                                    : QStringLiteral("nicht angeschlossen"));
    // The offered root is the default, and a settled root for the same folder replaces it, with
    // the last match winning.
    std::string root = offer.offered ? offer.offered->new_prefix : std::string();
    for (const DriveNewRoot& settled : settled_) {
      if (settled.folder == offer.drive.folder) root = settled.root;
    }
    // A detached drive's field stays empty and disabled.
    if (offer.attached) row.new_root->setText(qt_text(displayable(root)));
    row.new_root->setEnabled(offer.attached.has_value());
    rows_layout_->addWidget(row.text);
    rows_layout_->addWidget(row.new_root);
    rows_.push_back(row);
  }
}

std::vector<DriveDatabaseRules> MigrateDrivesBox::rules() const {
  std::vector<DriveDatabaseRules> rules;
  for (const Row& row : rows_) {
    DriveDatabaseRules given{row.drive.folder, {}};
    // Every row yields an entry. The entry holds no rule when drive_root_rule gives none, as for
    // an emptied field.
    if (auto rule = drive_root_rule(row.drive, utf8(row.new_root->text()))) given.rules.push_back(std::move(*rule));
    rules.push_back(std::move(given));
  }
  return rules;
}

std::vector<DriveNewRoot> MigrateDrivesBox::new_roots() const {
  std::vector<DriveNewRoot> roots;
  for (const Row& row : rows_) roots.push_back({row.drive.folder, trim(utf8(row.new_root->text()))});
  return roots;
}

void MigrateDrivesBox::set_new_roots(const std::vector<DriveNewRoot>& roots) {
  settled_ = roots;
  for (const Row& row : rows_) {
    for (const DriveNewRoot& root : roots) {
      // Only enabled rows take the root; for a detached drive the root is still kept in settled_
      // for later rebuilds.
      if (root.folder == row.drive.folder && row.new_root->isEnabled()) row.new_root->setText(qt_text(root.root));
    }
  }
}

}  // namespace deckhort::app
