#pragma once

// The QApplication of the window. Its notify catches what escapes a button command, an event
// handler or a queued call, and hands it to the handler the main window installs, so an
// unexpected error shows a box instead of ending the program.

#include <exception>
#include <functional>
#include <string>

#include <QApplication>

namespace deckhort::app {

class DeckhortApplication : public QApplication {
  Q_OBJECT

 public:
  // `origin` says where the error came from (the event and the object that received it).
  using ErrorHandler = std::function<void(std::exception_ptr error, const std::string& origin)>;

  DeckhortApplication(int& argc, char** argv);

  bool notify(QObject* receiver, QEvent* event) override;

  // Without a handler an escaping error is passed on, as without this class.
  void set_error_handler(ErrorHandler handler) { handler_ = std::move(handler); }

  static DeckhortApplication* instance();

 private:
  ErrorHandler handler_;
};

}  // namespace deckhort::app
