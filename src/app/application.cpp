/*
 * Wraps QApplication so that an exception thrown while an event is delivered is caught in notify
 * and passed to the handler the main window sets, together with a German text naming the event and
 * its receiver; construction also loads Qt's German texts.
 */
#include "app/application.h"

#include <QEvent>
#include <QLibraryInfo>
#include <QMetaEnum>
#include <QTranslator>

#include "app/qt_text.h"

namespace deckhort::app {

namespace {

std::string describe_origin(QObject* receiver, QEvent* event) {
  const QMetaEnum types = QMetaEnum::fromType<QEvent::Type>();
  const char* type_name = types.valueToKey(event->type());
  std::string origin = "Ereignis ";
  // Takes the event type's enum name, or its number when Qt has none, then adds the receiver's
  // class and object name if it has one.
  origin += type_name != nullptr ? type_name : std::to_string(static_cast<int>(event->type()));
  if (receiver != nullptr) {
    origin += " an ";
    origin += receiver->metaObject()->className();
    if (!receiver->objectName().isEmpty()) origin += " \"" + utf8(receiver->objectName()) + "\"";
  }
  return origin;
}

// Qt's standard buttons and dialogs in German: from a "translations" folder beside the
// executable (where a package ships them), else from Qt's own folder.
void install_german_qt_texts(QCoreApplication& application) {
  auto* translator = new QTranslator(&application);
  const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/translations");
  if (translator->load(QStringLiteral("qtbase_de"), beside) ||
      translator->load(QStringLiteral("qtbase_de"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QCoreApplication::installTranslator(translator);
  } else {
    // Owned by the application when loaded; a translator that found no file is deleted at once.
    delete translator;
  }
}

}  // namespace

DeckhortApplication::DeckhortApplication(int& argc, char** argv) : QApplication(argc, argv) {
  install_german_qt_texts(*this);
}

bool DeckhortApplication::notify(QObject* receiver, QEvent* event) {
  // With no handler there is no try block, so an exception propagates as with plain QApplication.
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
