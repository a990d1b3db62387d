#pragma once

// A text that several widgets show and edit at once, such as the VirtualDJ folder that both the
// backup and the migration tab offer for editing.

#include <string>

#include <QObject>
#include <QString>

class QLabel;
class QLineEdit;

namespace deckhort::app {

class ObservableText : public QObject {
  Q_OBJECT

 public:
  explicit ObservableText(QString initial = {}, QObject* parent = nullptr);

  const QString& get() const { return value_; }
  std::string utf8() const;
  void set(const QString& value);

  // The entry shows the text and every edit in it changes the text, both ways at once.
  void bind(QLineEdit* entry);
  // The label shows the text.
  void bind(QLabel* label);

 signals:
  void changed(const QString& value);

 private:
  QString value_;
};

}  // namespace deckhort::app
