#pragma once

// Runs every piece of the window's off-thread work: the tabs' long jobs (backup, migration,
// restore) and the short tasks beside them (storage figures, the comparison before the
// settings.xml dialog, the catalog download). Each runs on a thread of its own that the runner
// tracks; closing the window asks the jobs to stop after their current file and the tasks that
// carry a stop flag to end their walk, then joins every thread. Everything a job shows (log entries, progress, boxes,
// end-of-job actions) goes to the UI thread through the UiQueue, in the order produced; log-file appends happen on the
// worker itself.

#include <atomic>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>

#include <QObject>
#include <QPointer>
#include <QString>

#include "app/log_file.h"
#include "app/ui_queue.h"
#include "deckhort/base/progress_text.h"
#include "deckhort/copy/copy_options.h"
#include "deckhort/copy/live_copy_progress.h"

class QPlainTextEdit;
class QProgressBar;

namespace deckhort::app {

// The window's three fixed flags, as a job takes them at its start.
struct JobFlags {
  bool use_longpaths = true;
  bool continue_on_error = true;
  bool verbose = true;
};

// What one progress call shows: the bar's value and whether it also writes a log entry.
struct ProgressStep {
  int percent = 0;
  bool log_entry = false;
};

// Nothing for a total of 0 or less; the truncated percentage otherwise. Without `verbose`
// only the first file, the last one and every 200th give an entry.
std::optional<ProgressStep> progress_step(std::int64_t index, std::int64_t total, bool verbose);

// "[ 28%] name": the percentage right-aligned in three characters.
std::string progress_entry(int percent, std::string_view name);

// The worker's side of a job.
class JobContext {
 public:
  JobContext(std::shared_ptr<UiQueue> ui, QPlainTextEdit* pane, QProgressBar* bar, std::filesystem::path logfile,
             JobFlags flags, const std::atomic<bool>* stop_requested);

  // One entry in the pane and the log file.
  void log(const std::string& text);
  void progress(std::int64_t index, std::int64_t total, const std::string& name);
  // The same with the bytes handled so far of the run's total, for the bar's text.
  void progress_bytes(std::int64_t index, std::int64_t total, const std::string& name, std::int64_t bytes_done,
                      std::int64_t bytes_total);
  // progress and log_line wired to this job, the flags, and the job's stop request.
  CopyOptions copy_options();
  // Whether the user or the closing window asked this job to stop.
  bool stop_requested() const { return stop_requested_ != nullptr && stop_requested_->load(); }
  // Runs the action on the UI thread, after everything the job showed so far.
  void on_ui(std::function<void()> action);
  // The figures the job's panel samples while a file is in flight; the bar then follows them
  // instead of the per-file progress.
  void set_live_progress(LiveCopyProgress* live) { live_ = live; }
  // Names the library call that runs now; an error report says where it came from.
  void set_operation(std::string name) { operation_ = std::move(name); }
  const std::string& operation() const { return operation_; }

 private:
  std::shared_ptr<UiQueue> ui_;
  QPlainTextEdit* pane_;
  QProgressBar* bar_;
  LogFileAppender logfile_;
  JobFlags flags_;
  const std::atomic<bool>* stop_requested_;
  std::string operation_;
  ProgressLine line_;
  LiveCopyProgress* live_ = nullptr;
};

struct Job {
  std::string name;  // e.g. "backup": names the job in an error trace
  QPlainTextEdit* pane = nullptr;
  QProgressBar* bar = nullptr;
  std::filesystem::path logfile;
  JobFlags flags;
  std::function<void(JobContext&)> body;
  // On the UI thread once the job has ended, whatever way it ended.
  std::function<void()> on_end;
  // Filled by the job's copies and sampled by its panel; none: the bar follows each file.
  std::shared_ptr<LiveCopyProgress> live_progress{};
};

using JobId = std::uint64_t;

class JobRunner {
 public:
  // `show_error` shows an error box "Fehler" on the UI thread.
  JobRunner(std::shared_ptr<UiQueue> ui, std::function<void(const QString&)> show_error);
  ~JobRunner();
  JobRunner(const JobRunner&) = delete;
  JobRunner& operator=(const JobRunner&) = delete;

  // Starts the job and returns at once. An error escaping the body gives "FATAL: ..." and the
  // trace in pane and log file and an error box; the bar goes back to 0 at the end in every case.
  JobId start(Job job);

  // Runs `work` on a worker thread, then `then(result)` on the UI thread while `context` (a
  // dialog, a tab) still lives: a result never reaches a closed dialog. What `work` throws is
  // rethrown on the UI thread, where the handler of unexpected errors shows it, under the same
  // condition. Closing the window sets `stop`, which work that walks folders checks; nothing
  // runs on the UI thread once the window has gone.
  template <typename Work, typename Then>
  void run_then_callback(QObject* context, Work work, Then then, std::shared_ptr<std::atomic<bool>> stop = nullptr) {
    using Value = std::invoke_result_t<Work&>;
    // Made here, on the UI thread, so that the guard is only ever read there.
    auto deliver = std::make_shared<std::function<void(Value &&)>>(
        [guard = QPointer<QObject>(context), then = std::move(then)](Value&& value) mutable {
          if (guard) then(std::move(value));
        });
    auto fail = std::make_shared<std::function<void(std::exception_ptr)>>(
        [guard = QPointer<QObject>(context)](std::exception_ptr error) {
          if (guard) std::rethrow_exception(error);
        });
    launch(
        false,
        [ui = ui_, work = std::move(work), deliver, fail]() mutable {
          try {
            auto value = std::make_shared<Value>(work());
            ui->post([deliver, value] { (*deliver)(std::move(*value)); });
          } catch (...) {
            ui->post([fail, error = std::current_exception()] { (*fail)(error); });
          }
        },
        std::move(stop));
  }

  // Jobs still running (UI thread); tasks of run_then_callback are not counted.
  std::size_t running() const { return running_jobs_; }
  // Jobs and tasks still running (UI thread).
  std::size_t busy() const { return threads_.size(); }
  // Asks one job to stop after the file it is copying.
  void stop(JobId id);
  // Asks every running and every later job to stop after the file it is copying.
  void request_stop();
  // Waits for every thread to end.
  void wait_all();
  // Called on the UI thread each time the last running job or task has ended.
  void set_on_idle(std::function<void()> on_idle) { on_idle_ = std::move(on_idle); }

 private:
  struct Worker {
    std::thread thread;
    bool is_job = false;
    std::shared_ptr<std::atomic<bool>> stop;
  };

  // Starts `body` on a tracked thread; the thread's last act hands its end to the UI thread.
  // `stop` is set by request_stop.
  JobId launch(bool is_job, std::function<void()> body, std::shared_ptr<std::atomic<bool>> stop = nullptr);
  void finished(JobId id);

  std::shared_ptr<UiQueue> ui_;
  std::function<void(const QString&)> show_error_;
  std::function<void()> on_idle_;
  bool stop_all_ = false;
  std::map<JobId, Worker> threads_;
  std::size_t running_jobs_ = 0;
  JobId next_id_ = 0;
};

}  // namespace deckhort::app
