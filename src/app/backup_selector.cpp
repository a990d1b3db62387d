#include "app/backup_selector.h"

#include "app/backup_list.h"
#include "app/qt_text.h"

namespace deckhort::app {

BackupSelector::BackupSelector(BackupList& backups, QWidget* parent) : QComboBox(parent), backups_(backups) {
  setEditable(false);
  setMinimumContentsLength(60);
  setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  setModel(&backups_);
  connect(&backups_, &QAbstractItemModel::modelReset, this, &BackupSelector::list_refreshed);
  connect(this, &QComboBox::activated, this, [this](int index) {
    selection_ = backups_.name_at(index);
    picked_by_hand_ = true;
    emit picked();
  });
  list_refreshed();
}

void BackupSelector::set_selection(const std::string& name) {
  selection_ = name;
  picked_by_hand_ = true;
  show_selection();
}

void BackupSelector::list_refreshed() {
  // A DJ who backs up and then restores means the backup just made, not the one the list
  // preselected before it.
  const bool keep = picked_by_hand_ && backups_.row_of(selection_) >= 0;
  if (!keep) {
    selection_ = backups_.preferred().value_or(std::string());
    picked_by_hand_ = false;
  }
  show_selection();
}

void BackupSelector::show_selection() {
  const int index = backups_.row_of(selection_);
  setCurrentIndex(index);
  // A stale name is not among the choices; it still shows, as the placeholder of no choice.
  setPlaceholderText(index < 0 ? qt_shown(selection_) : QString());
}

}  // namespace deckhort::app
