/*
 * Implements the shared window-test helpers. ShellPrompter records each dialog request as a
 * Prompt, in order, and answers questions and folder choices from the front of its queues; it
 * calls the callback before returning, so the caller sees the answer at once. ensure_gui makes the
 * one application object that the event-loop helpers spin_until and spin_for then drive. Shell
 * lays out its temporary resources and VirtualDJ folders on construction. start() builds the App
 * from them, so vdj_found and the queues must be set before start(), and app() is usable only
 * after it; the destructor drops the window first and then spins.
 */
#include "window_support.h"

#include <chrono>
#include <thread>

#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>

#include "app/app.h"
#include "app/application.h"
#include "deckhort/text.h"

namespace deckhort::test::shell {

namespace fs = std::filesystem;

void ShellPrompter::show_error(const QString& title, const QString& text) {
  prompts.push_back({"error", title.toStdString(), text.toStdString()});
}

void ShellPrompter::show_info(const QString& title, const QString& text) {
  prompts.push_back({"info", title.toStdString(), text.toStdString()});
}

// With the queue empty the answer is no; each answer is used once, in the order queued.
void ShellPrompter::ask_yes_no(const QString& title, const QString& text, std::function<void(bool)> answered) {
  prompts.push_back({"question", title.toStdString(), text.toStdString()});
  bool yes = false;
  if (!answers.empty()) {
    yes = answers.front();
    answers.pop_front();
  }
  answered(yes);
}

// The start folder is recorded as the prompt's text; with the queue empty the callback gets no
// value, as if cancelled.
void ShellPrompter::choose_folder(const QString& title, const QString& start,
                                  std::function<void(std::optional<QString>)> chosen) {
  prompts.push_back({"folder", title.toStdString(), start.toStdString()});
  std::optional<QString> answer;
  if (!folders.empty()) {
    answer = folders.front();
    folders.pop_front();
  }
  chosen(answer);
}

// Records the request and returns whatever open_failure holds, on every call.
std::optional<QString> ShellPrompter::open_in_file_manager(const QString& folder) {
  prompts.push_back({"open", {}, folder.toStdString()});
  return open_failure;
}

// Copies the matching prompts in the order they were recorded.
std::vector<Prompt> ShellPrompter::of_kind(const std::string& kind) const {
  std::vector<Prompt> found;
  for (const auto& prompt : prompts) {
    if (prompt.kind == kind) found.push_back(prompt);
  }
  return found;
}

void ensure_gui() {
  // Only the first call creates the application; later calls find the instance and return.
  if (QCoreApplication::instance() != nullptr) return;
  // Static, because Qt's application object keeps references to argc and argv for as long as it
  // lives.
  static int argc = 1;
  static char name[] = "test_app";
  static char* argv[] = {name, nullptr};
  // Never destroyed: at exit Qt's own globals may already be gone, and tearing the application
  // down after them crashes.
  static auto* application = new app::DeckhortApplication(argc, argv);
  (void)application;
}

// The condition is checked before the deadline, so a condition already true returns at once; each
// round handles events for up to 5 ms and then sleeps 2 ms.
bool spin_until(const std::function<bool()>& condition, int timeout_ms) {
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    if (timer.elapsed() > timeout_ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

void spin_for(int ms) {
  QElapsedTimer timer;
  timer.start();
  // The timeout is a second longer than the wait, so the loop ends through the elapsed-time
  // condition.
  spin_until([&] { return timer.elapsed() >= ms; }, ms + 1000);
}

Shell::Shell(bool shipped_defaults) {
  ensure_gui();
  // Made even without defaults, so the App always gets an existing resource folder.
  fs::create_directories(resources());
  if (shipped_defaults) {
    fs::copy(fs::path(DECKHORT_SOURCE_DIR) / "resources", resources(), fs::copy_options::recursive);
  }
  fs::create_directories(vdj());
}

Shell::~Shell() {
  app_.reset();
  // Lets the storage computations of the window end before the folders go away.
  spin_for(50);
}

app::App& Shell::start() {
  app::AppSetup setup;
  setup.app_dir = app_dir();
  setup.resource_dir = resources();
  setup.prompter = prompter_;
  const fs::path found = vdj();
  // Copied into the lookup, so vdj_found counts as it stood at start(); later changes have no
  // effect.
  const bool found_it = vdj_found;
  setup.find_vdj_folder = [found, found_it]() -> fs::path {
    if (!found_it) throw std::runtime_error("not found");
    return found;
  };
  // Replaces any window from an earlier start().
  app_ = std::make_unique<app::App>(std::move(setup));
  app_->show();
  return *app_;
}

void Shell::close_window() { app_->close(); }

std::vector<fs::path> Shell::log_files() const {
  std::vector<fs::path> files;
  // With no logs folder yet, the list is empty instead of an error.
  if (!fs::exists(logs())) return files;
  for (const auto& entry : fs::directory_iterator(logs())) files.push_back(entry.path());
  return files;
}

std::vector<std::string> pane_lines(const QPlainTextEdit* pane) {
  return split_lines(pane->toPlainText().toStdString());
}

std::vector<std::string> selector_items(const QComboBox* selector) {
  std::vector<std::string> items;
  // Reads each item's data, not its display text.
  for (int i = 0; i < selector->count(); ++i) items.push_back(selector->itemData(i).toString().toStdString());
  return items;
}

}  // namespace deckhort::test::shell
