/*
 * Holds one QString and keeps bound widgets in step with it. Each bind copies the current value in
 * first and then connects.
 */
#include "app/observable_text.h"

#include <utility>

#include <QLabel>
#include <QLineEdit>

#include "app/qt_text.h"

namespace deckhort::app {

ObservableText::ObservableText(QString initial, QObject* parent) : QObject(parent), value_(std::move(initial)) {}

std::string ObservableText::utf8() const { return app::utf8(value_); }

void ObservableText::set(const QString& value) {
  // Emitting only on a real change ends the loop that a bound entry would otherwise start:
  // textChanged calls set, which emits changed, which calls setText.
  if (value == value_) return;
  value_ = value;
  emit changed(value_);
}

void ObservableText::bind(QLineEdit* entry) {
  entry->setText(value_);
  connect(entry, &QLineEdit::textChanged, this, &ObservableText::set);
  connect(this, &ObservableText::changed, entry, [entry](const QString& value) {
    // Leaves the cursor alone while the user types in this very entry.
    if (entry->text() != value) entry->setText(value);
  });
}

void ObservableText::bind(QLabel* label) {
  label->setText(value_);
  connect(this, &ObservableText::changed, label, &QLabel::setText);
}

}  // namespace deckhort::app
