#pragma once

// Runs a tab's long operation on a worker thread. Everything the job shows (log entries,
// progress values, message boxes, end-of-job actions) goes to the UI thread through the
// UiQueue, in the order produced; log-file appends happen on the worker itself.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <QString>

#include "app/log_file.h"
#include "deckhort/copy_options.h"

class QPlainTextEdit;
class QProgressBar;

namespace deckhort::app {

class UiQueue;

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
  // progress and log_line wired to this job, the flags, and the window's stop request.
  CopyOptions copy_options();
  // Runs the action on the UI thread, after everything the job showed so far.
  void on_ui(std::function<void()> action);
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
};

struct Job {
  std::string name;  // e.g. "backup": names the job in an error trace
  QPlainTextEdit* pane = nullptr;
  QProgressBar* bar = nullptr;
  std::filesystem::path logfile;
  JobFlags flags;
  std::function<void(JobContext&)> body;
};

class JobRunner {
 public:
  // `show_error` shows an error box "Fehler" on the UI thread.
  JobRunner(std::shared_ptr<UiQueue> ui, std::function<void(const QString&)> show_error);
  ~JobRunner();
  JobRunner(const JobRunner&) = delete;
  JobRunner& operator=(const JobRunner&) = delete;

  // Starts the job and returns at once. An error escaping the body gives "FATAL: ..." and the
  // trace in pane and log file and an error box; the bar goes back to 0 at the end in every case.
  void start(Job job);

  // Jobs still running (UI thread).
  std::size_t running() const { return threads_.size(); }
  // Asks every running copy to stop after the file it is copying.
  void request_stop() { stop_requested_ = true; }
  // Waits for every job thread to end.
  void wait_all();
  // Called on the UI thread each time the last running job has ended.
  void set_on_idle(std::function<void()> on_idle) { on_idle_ = std::move(on_idle); }

 private:
  void finished(std::uint64_t id);

  std::shared_ptr<UiQueue> ui_;
  std::function<void(const QString&)> show_error_;
  std::function<void()> on_idle_;
  std::atomic<bool> stop_requested_{false};
  std::map<std::uint64_t, std::thread> threads_;
  std::uint64_t next_id_ = 0;
};

}  // namespace deckhort::app
