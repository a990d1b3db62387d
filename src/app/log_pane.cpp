/*
 * Sets up the read-only pane and derives the height it asks for from its line count.
 */
#include "app/log_pane.h"

#include <QFontDatabase>

namespace deckhort::app {

LogPane::LogPane(int lines, QWidget* parent) : QPlainTextEdit(parent), lines_(lines) {
  setReadOnly(true);
  setUndoRedoEnabled(false);
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
}

QSize LogPane::sizeHint() const {
  const QSize base = QPlainTextEdit::sizeHint();
  const int margins = contentsMargins().top() + contentsMargins().bottom() + 2 * frameWidth();
  // Width is Qt's default. Height is lines times line spacing plus margins and frame: 14 lines at
  // a 17-pixel spacing with 6 pixels of margins and frame ask for 244.
  return {base.width(), fontMetrics().lineSpacing() * lines_ + margins};
}

}  // namespace deckhort::app
