#include "app/application.h"

#include <QEvent>
#include <QMetaEnum>

#include "app/qt_text.h"

namespace deckhort::app {

namespace {

std::string describe_origin(QObject* receiver, QEvent* event) {
  const QMetaEnum types = QMetaEnum::fromType<QEvent::Type>();
  const char* type_name = types.valueToKey(event->type());
  std::string origin = "Ereignis ";
  origin += type_name != nullptr ? type_name : std::to_string(static_cast<int>(event->type()));
  if (receiver != nullptr) {
    origin += " an ";
    origin += receiver->metaObject()->className();
    if (!receiver->objectName().isEmpty()) origin += " \"" + utf8(receiver->objectName()) + "\"";
  }
  return origin;
}

}  // namespace

DeckhortApplication::DeckhortApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool DeckhortApplication::notify(QObject* receiver, QEvent* event) {
  if (!handler_) return QApplication::notify(receiver, event);
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    handler_(std::current_exception(), describe_origin(receiver, event));
    return false;
  }
}

DeckhortApplication* DeckhortApplication::instance() {
  return qobject_cast<DeckhortApplication*>(QCoreApplication::instance());
}

}  // namespace deckhort::app
