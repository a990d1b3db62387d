#pragma once

// Hands work from worker threads to the UI thread, in the order it was produced. A worker only
// appends to a queue; the UI thread drains it about once per frame, so a job that logs
// thousands of lines a second costs the event loop one call and one repaint per frame.
// Consecutive entries for the same pane are appended in one go, and a drain stops after a
// short time slice so that timers and repaints keep their turn.

#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <variant>

#include <QString>

class QObject;
class QPlainTextEdit;
class QProgressBar;

namespace deckhort::app {

class UiQueue {
 public:
  using ErrorHandler = std::function<void(std::exception_ptr)>;

  // `context` is the UI-thread object that the drain runs in; `on_error` receives what an
  // action throws, so one failing action does not swallow the ones after it.
  UiQueue(QObject* context, ErrorHandler on_error);

  void post_log(QPlainTextEdit* pane, std::string text);
  // The bar's value and, unless `text` is empty, its text ("" clears it with `clear_text`).
  void post_progress(QProgressBar* bar, int value, std::string text = {}, bool clear_text = false);
  void post(std::function<void()> action);

  // On the UI thread, before the context and the widgets go away: what is still queued and
  // whatever is posted later is dropped.
  void detach();

  // Appends one or more lines to a pane and keeps its end in view.
  static void append_to_pane(QPlainTextEdit* pane, const QString& lines);

 private:
  struct LogItem {
    QPlainTextEdit* pane;
    std::string text;
  };
  struct ProgressItem {
    QProgressBar* bar;
    int value;
    std::string text;
    bool set_text;

    void apply() const;
  };
  using Item = std::variant<LogItem, ProgressItem, std::function<void()>>;

  void push(Item item);
  // With mutex_ held and the queue attached.
  void schedule_drain();
  void drain();
  // Runs the batch's first item, together with the log entries for the same pane that follow it.
  void run_batch(std::deque<Item>& batch);

  std::mutex mutex_;
  std::deque<Item> items_;
  bool drain_scheduled_ = false;
  QObject* context_;  // guarded by mutex_; null once detached
  ErrorHandler on_error_;
};

}  // namespace deckhort::app
