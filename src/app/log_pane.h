#pragma once

// A read-only log pane. Entries are appended as paragraphs, which stays equally fast however
// long the pane grows; undo history is off because nobody edits it. Long entries (the catalog's
// "Neu:" line names hundreds of options) wrap at the pane's width.

#include <QPlainTextEdit>

namespace deckhort::app {

class LogPane : public QPlainTextEdit {
  Q_OBJECT

 public:
  // `lines`: the height the pane asks for, in text lines.
  explicit LogPane(int lines, QWidget* parent = nullptr);

  QSize sizeHint() const override;

 private:
  int lines_;
};

}  // namespace deckhort::app
