#include "app/backup_selector.h"

#include "deckhort/text.h"

namespace deckhort::app {

BackupSelector::BackupSelector(QWidget* parent) : QComboBox(parent) {
  setEditable(false);
  setMinimumContentsLength(60);
  setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  connect(this, &QComboBox::activated, this, [this](int index) {
    selection_ = itemData(index).toString().toStdString();
    emit picked(itemData(index).toString());
  });
}

void BackupSelector::set_selection(const std::string& name) {
  selection_ = name;
  show_selection();
}

void BackupSelector::set_choices(const std::vector<std::string>& names) {
  clear();
  for (const auto& name : names) addItem(QString::fromStdString(displayable(name)), QString::fromStdString(name));
  if (selection_.empty() && !names.empty()) selection_ = names.front();
  show_selection();
}

void BackupSelector::show_selection() {
  const int index = findData(QString::fromStdString(selection_));
  setCurrentIndex(index);
  // A stale name is not among the choices; it still shows, as the placeholder of no choice.
  setPlaceholderText(index < 0 ? QString::fromStdString(displayable(selection_)) : QString());
}

}  // namespace deckhort::app
