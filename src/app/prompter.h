#pragma once

// Everything the window asks of the user or of the desktop goes through this interface: message
// boxes, the yes/no question, the folder chooser, the clipboard and the file manager. The window
// never blocks on a dialog: questions answer through a callback once the user has decided.
// Tests install a recording implementation that answers from a queue.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QString>

class QWidget;

namespace deckhort::app {

class Prompter {
 public:
  virtual ~Prompter() = default;

  // The window that dialogs belong to; set once the main window exists.
  virtual void set_parent_window(QWidget* window) { (void)window; }

  virtual void show_error(const QString& title, const QString& text) = 0;
  // `closed` runs once the user has dismissed the box.
  virtual void show_info(const QString& title, const QString& text, std::function<void()> closed = {}) = 0;
  virtual void ask_yes_no(const QString& title, const QString& text, std::function<void(bool yes)> answered) = 0;
  // Calls `chosen` with the picked folder, or with nothing when the user cancels.
  virtual void choose_folder(const QString& title, const QString& start,
                             std::function<void(std::optional<QString> folder)> chosen) = 0;
  virtual void set_clipboard(const QString& text) = 0;
  // Starts the system's file manager on the folder without waiting for it; the reason when it
  // cannot be started.
  virtual std::optional<QString> open_in_file_manager(const QString& folder) = 0;
};

struct Question {
  QString title;
  QString text;
};

// Asks the questions one after the other, each with "No" as its default; calls `go` only when
// every answer was yes. Nothing is asked after the first no.
void ask_in_turn(Prompter& prompter, std::vector<Question> questions, std::function<void()> go);

// Real dialogs (window-modal, opened without a nested event loop), the system clipboard and
// explorer/xdg-open started directly with the folder as its one argument, never through a shell.
std::shared_ptr<Prompter> make_qt_prompter();

// Shows a modal error box and waits for it; only for start-up failures, before any window runs.
void show_startup_error(const QString& text);

}  // namespace deckhort::app
