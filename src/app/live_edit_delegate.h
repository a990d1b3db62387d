#pragma once

// A cell editor that hands each keystroke to its model at once, not only on Enter or when the
// focus leaves: a table whose cells drive a preview shows it while the user types.

#include <QStyledItemDelegate>

namespace deckhort::app {

class LiveEditDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace deckhort::app
