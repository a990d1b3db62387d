/*
 * Lists the drive copies recorded in a chosen backup as ticked check boxes. show_backup reads the
 * backup's record through the job runner and hands the drives to show_drives in the callback. A
 * request counter drops answers that belong to an earlier choice. chosen() reports the folders
 * whose boxes are still ticked, in the order the record lists them.
 */
#include "app/restore_drives_list.h"

#include <QCheckBox>
#include <QLabel>
#include <QVBoxLayout>

#include "app/job_runner.h"
#include "app/qt_text.h"
#include "app/window_context.h"
#include "deckhort/backups/backup_metadata.h"
#include "deckhort/backups/drive_backup.h"
#include "deckhort/backups/music_drives.h"

namespace deckhort::app {

std::string restore_drive_text(const DriveCopyRecord& drive) {
  std::string text = drive_display_name(drive.label, drive.where()) + " – " + std::to_string(drive.songs) + " Songs";
  if (!drive.from_this_run()) text += " (aus dem Backup vom " + backup_date_text(drive.carried_from) + ")";
  return text;
}

RestoreDrivesList::RestoreDrivesList(WindowContext& context, QWidget* parent) : QWidget(parent), context_(context) {
  setObjectName("restore_drives_list");
  caption_ = new QLabel(QStringLiteral("Musik-Laufwerke des Backups: keine"), this);
  caption_->setObjectName("restore_drives_label");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(caption_);
  boxes_layout_ = new QVBoxLayout();
  layout->addLayout(boxes_layout_);
  // Shown only for a backup that holds drive databases: the tab keeps its height otherwise.
  setVisible(false);
}

void RestoreDrivesList::show_backup(const std::filesystem::path& backup_dir) {
  // Each call takes a new number, and the callback compares it with request_ when it runs. If the
  // user picks A, then B, and A's read finishes last, A's drives are discarded and B's list stays.
  const std::uint64_t request = ++request_;
  context_.jobs().run_then_callback(
      this,
      [backup_dir] {
        const BackupFolderInfo info = read_backup_folder(backup_dir);
        return info.metadata ? info.metadata->drives : std::vector<DriveCopyRecord>{};
      },
      [this, request](std::vector<DriveCopyRecord> drives) {
        if (request == request_) show_drives(drives);
      });
}

void RestoreDrivesList::show_drives(const std::vector<DriveCopyRecord>& drives) {
  // The old boxes are deleted and forgotten before the new ones are built, so chosen() only sees
  // boxes for the backup shown now.
  for (auto& [folder, box] : boxes_) delete box;
  boxes_.clear();
  setVisible(!drives.empty());
  caption_->setText(drives.empty() ? QStringLiteral("Musik-Laufwerke des Backups: keine")
                                   : QStringLiteral("Musik-Laufwerke des Backups (mit zurückspielen):"));
  for (const DriveCopyRecord& drive : drives) {
    auto* box = new QCheckBox(qt_text(restore_drive_text(drive)), this);
    box->setObjectName(qt_text("restore_drive_" + drive.folder));
    // Each drive starts ticked, so a restore that leaves the list untouched brings back every
    // recorded drive.
    box->setChecked(true);
    boxes_layout_->addWidget(box);
    boxes_.emplace_back(drive.folder, box);
  }
}

std::vector<std::string> RestoreDrivesList::chosen() const {
  std::vector<std::string> folders;
  for (const auto& [folder, box] : boxes_) {
    if (box->isChecked()) folders.push_back(folder);
  }
  return folders;
}

}  // namespace deckhort::app
