#include "app/live_edit_delegate.h"

#include <QLineEdit>

namespace deckhort::app {

QWidget* LiveEditDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                        const QModelIndex& index) const {
  QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
  if (auto* line = qobject_cast<QLineEdit*>(editor)) {
    line->setObjectName("live_cell_editor");
    // The const_cast only emits: commitData is a signal of this delegate.
    auto* self = const_cast<LiveEditDelegate*>(this);
    connect(line, &QLineEdit::textEdited, self, [self, line] { emit self->commitData(line); });
  }
  return editor;
}

}  // namespace deckhort::app
