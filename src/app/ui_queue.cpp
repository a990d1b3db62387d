#include "app/ui_queue.h"

#include <chrono>
#include <utility>

#include <QMetaObject>
#include <QObject>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScrollBar>
#include <QTimer>

#include "app/qt_text.h"

namespace deckhort::app {

namespace {

// Long enough to append thousands of entries, short enough that a 10 ms timer never waits long.
constexpr auto DRAIN_SLICE = std::chrono::milliseconds(25);
// Entries are gathered for about one frame before they are shown: a pane then repaints once per
// frame instead of once per entry, which is what keeps a verbose copy run cheap.
constexpr int FRAME_MS = 16;
constexpr std::size_t BATCH_SIZE = 4096;

}  // namespace

UiQueue::UiQueue(QObject* context, ErrorHandler on_error) : context_(context), on_error_(std::move(on_error)) {}

void UiQueue::post_log(QPlainTextEdit* pane, std::string text) { push(LogItem{pane, std::move(text)}); }

void UiQueue::post_progress(QProgressBar* bar, int value, std::string text, bool clear_text) {
  const bool set_text = clear_text || !text.empty();
  push(ProgressItem{bar, value, std::move(text), set_text});
}

void UiQueue::ProgressItem::apply() const {
  bar->setValue(value);
  if (set_text) bar->setFormat(qt_text(text));
}

void UiQueue::post(std::function<void()> action) { push(std::move(action)); }

void UiQueue::detach() {
  std::lock_guard lock(mutex_);
  context_ = nullptr;
  items_.clear();
}

void UiQueue::push(Item item) {
  std::lock_guard lock(mutex_);
  if (context_ == nullptr) return;
  items_.push_back(std::move(item));
  if (drain_scheduled_) return;
  drain_scheduled_ = true;
  schedule_drain();
}

void UiQueue::schedule_drain() {
  // The queue outlives the posted call: its owner detaches it on the UI thread before it goes,
  // and Qt drops calls and timers whose context object has been deleted. The timer is started
  // on the UI thread, which owns the context.
  QObject* context = context_;
  QMetaObject::invokeMethod(
      context, [this, context] { QTimer::singleShot(FRAME_MS, context, [this] { drain(); }); },
      Qt::QueuedConnection);
}

void UiQueue::drain() {
  const auto started = std::chrono::steady_clock::now();
  for (;;) {
    std::deque<Item> batch;
    {
      std::lock_guard lock(mutex_);
      if (context_ == nullptr) return;
      if (items_.empty()) {
        drain_scheduled_ = false;
        return;
      }
      const std::size_t count = std::min(items_.size(), BATCH_SIZE);
      batch.insert(batch.end(), std::make_move_iterator(items_.begin()),
                   std::make_move_iterator(items_.begin() + static_cast<std::ptrdiff_t>(count)));
      items_.erase(items_.begin(), items_.begin() + static_cast<std::ptrdiff_t>(count));
    }
    while (!batch.empty()) run_batch(batch);
    if (std::chrono::steady_clock::now() - started > DRAIN_SLICE) {
      std::lock_guard lock(mutex_);
      if (context_ == nullptr) return;
      if (items_.empty()) {
        drain_scheduled_ = false;
      } else {
        // Lets the event loop run timers and repaints before the rest.
        schedule_drain();
      }
      return;
    }
  }
}

void UiQueue::run_batch(std::deque<Item>& batch) {
  Item item = std::move(batch.front());
  batch.pop_front();
  if (auto* log = std::get_if<LogItem>(&item)) {
    // A copy run alternates progress values and entries; the bar values in between are set as
    // they come, and the entries for the pane are appended (and scrolled to) once.
    QString lines = qt_text(log->text);
    while (!batch.empty()) {
      if (auto* progress = std::get_if<ProgressItem>(&batch.front())) {
        progress->apply();
      } else if (auto* next = std::get_if<LogItem>(&batch.front()); next != nullptr && next->pane == log->pane) {
        lines += QLatin1Char('\n');
        lines += qt_text(next->text);
      } else {
        break;
      }
      batch.pop_front();
    }
    append_to_pane(log->pane, lines);
  } else if (auto* progress = std::get_if<ProgressItem>(&item)) {
    progress->apply();
  } else {
    try {
      std::get<std::function<void()>>(item)();
    } catch (...) {
      if (on_error_) on_error_(std::current_exception());
    }
  }
}

void UiQueue::append_to_pane(QPlainTextEdit* pane, const QString& lines) {
  pane->appendPlainText(lines);
  QScrollBar* bar = pane->verticalScrollBar();
  bar->setValue(bar->maximum());
}

}  // namespace deckhort::app
