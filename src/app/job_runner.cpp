/*
 * Runs jobs and short tasks, each on a tracked thread of its own, and gives a job's worker its
 * JobContext. start wraps a job's body so that any exception is logged as a fatal entry with its
 * trace and shown in a box; the bar is then reset and on_end queued. launch registers the thread
 * under a new id, and the thread's last act posts finished, which joins and erases it on the UI
 * thread and calls on_idle once none remain. JobContext appends log lines to the file on the
 * worker and posts pane lines and bar values through the UiQueue.
 */
#include "app/job_runner.h"

#include <cstdio>
#include <utility>

#include "app/error_report.h"
#include "app/log_file.h"
#include "app/qt_text.h"
#include "app/ui_queue.h"

namespace deckhort::app {

std::optional<ProgressStep> progress_step(std::int64_t index, std::int64_t total, bool verbose) {
  if (total <= 0) return std::nullopt;
  // For file 57 of 200: 57 / 200 * 100 = 28.5, truncated to 28.
  const double percent = static_cast<double>(index) / static_cast<double>(total) * 100.0;
  ProgressStep step;
  step.percent = static_cast<int>(percent);
  // Without verbose, a run of 1000 files logs files 1, 200, 400, 600, 800 and 1000.
  step.log_entry = verbose || index == 1 || index == total || index % 200 == 0;
  return step;
}

std::string progress_entry(int percent, std::string_view name) {
  char field[16];
  // %3d right-aligns the number, so 5 gives "[  5%] ".
  std::snprintf(field, sizeof field, "[%3d%%] ", percent);
  return std::string(field) + std::string(name);
}

JobContext::JobContext(std::shared_ptr<UiQueue> ui, QPlainTextEdit* pane, QProgressBar* bar,
                       std::filesystem::path logfile, JobFlags flags, const std::atomic<bool>* stop_requested)
    : ui_(std::move(ui)),
      pane_(pane),
      bar_(bar),
      logfile_(std::move(logfile)),
      flags_(flags),
      stop_requested_(stop_requested) {}

void JobContext::log(const std::string& text) {
  // The file append happens on the calling worker thread; only the pane line is posted.
  logfile_.append(text);
  ui_->post_log(pane_, text);
}

void JobContext::progress(std::int64_t index, std::int64_t total, const std::string& name) {
  progress_bytes(index, total, name, 0, 0);
}

void JobContext::progress_bytes(std::int64_t index, std::int64_t total, const std::string& name,
                                std::int64_t bytes_done, std::int64_t bytes_total) {
  const auto step = progress_step(index, total, flags_.verbose);
  if (!step) return;
  // Once a copy has listed its files the panel's sampling of the live figures drives the bar.
  const bool sampled = live_ != nullptr && live_->files_total.load(std::memory_order_relaxed) > 0;
  if (!sampled) {
    std::string text =
        line_.update(step->percent, index, total, bytes_done, bytes_total, ProgressMeter::Clock::now()).value_or("");
    ui_->post_progress(bar_, step->percent, std::move(text));
  }
  // Log entries are written whether or not the live figures drive the bar.
  if (step->log_entry) log(progress_entry(step->percent, name));
}

CopyOptions JobContext::copy_options() {
  CopyOptions options;
  options.use_longpaths = flags_.use_longpaths;
  options.continue_on_error = flags_.continue_on_error;
  // Bytes, not only files: the bar's text shows sizes, speed and time left from them.
  options.progress_bytes = [this](std::int64_t index, std::int64_t total, const std::string& name,
                                  std::int64_t bytes_done, std::int64_t bytes_total) {
    progress_bytes(index, total, name, bytes_done, bytes_total);
  };
  options.log_line = [this](const std::string& text) { log(text); };
  options.stop_requested = stop_requested_;
  options.live_progress = live_;
  return options;
}

void JobContext::on_ui(std::function<void()> action) { ui_->post(std::move(action)); }

JobRunner::JobRunner(std::shared_ptr<UiQueue> ui, std::function<void(const QString&)> show_error)
    : ui_(std::move(ui)), show_error_(std::move(show_error)) {}

JobRunner::~JobRunner() {
  request_stop();
  wait_all();
}

JobId JobRunner::start(Job job) {
  // A job started after request_stop begins with its flag already set.
  auto stop = std::make_shared<std::atomic<bool>>(stop_all_);
  auto body = [ui = ui_, show_error = show_error_, stop, job = std::move(job)] {
    JobContext context(ui, job.pane, job.bar, job.logfile, job.flags, stop.get());
    context.set_live_progress(job.live_progress.get());
    try {
      job.body(context);
    } catch (...) {
      const ErrorDescription error = describe_error(std::current_exception());
      context.log("FATAL: " + fatal_text(error));
      // The origin reads "Job backup", or "Job backup, in x" once set_operation has named a call.
      const std::string origin = context.operation().empty() ? "Job " + job.name
                                                             : "Job " + job.name + ", in " + context.operation();
      context.log(error_trace(error, origin));
      // The message is converted here and captured by value, then shown through show_error on the
      // UI thread.
      context.on_ui([show_error, message = qt_text(error.message)] { show_error(message); });
    }
    // This runs after a normal end and after an error alike, so the bar always ends at 0.
    ui->post_progress(job.bar, 0, {}, true);
    // on_end is queued after the reset and after everything the job posted earlier, so it runs
    // last.
    if (job.on_end) context.on_ui(job.on_end);
  };
  return launch(true, std::move(body), std::move(stop));
}

JobId JobRunner::launch(bool is_job, std::function<void()> body, std::shared_ptr<std::atomic<bool>> stop) {
  const JobId id = next_id_++;
  // The entry exists before the thread starts, so the finished call that the thread posts finds it
  // unless wait_all has cleared the map first.
  Worker& worker = threads_[id];
  worker.is_job = is_job;
  worker.stop = std::move(stop);
  // A task started while the window closes stops at once, as the jobs do.
  if (stop_all_ && worker.stop) *worker.stop = true;
  if (is_job) ++running_jobs_;
  worker.thread = std::thread([this, id, body = std::move(body)] {
    body();
    // The last step: the UI thread joins this thread and forgets it.
    ui_->post([this, id] { finished(id); });
  });
  return id;
}

void JobRunner::stop(JobId id) {
  const auto found = threads_.find(id);
  // Unknown or already finished ids are ignored.
  if (found != threads_.end() && found->second.stop) *found->second.stop = true;
}

void JobRunner::request_stop() {
  stop_all_ = true;
  for (auto& [id, worker] : threads_) {
    if (worker.stop) *worker.stop = true;
  }
}

void JobRunner::wait_all() {
  for (auto& [id, worker] : threads_) {
    if (worker.thread.joinable()) worker.thread.join();
  }
  // After every thread is joined, the map and the job count are cleared; finished calls still
  // queued for those ids then find nothing and return.
  threads_.clear();
  running_jobs_ = 0;
}

void JobRunner::finished(JobId id) {
  const auto found = threads_.find(id);
  if (found == threads_.end()) return;
  // The thread posted this as its very last step, so the join returns at once.
  if (found->second.thread.joinable()) found->second.thread.join();
  if (found->second.is_job) --running_jobs_;
  threads_.erase(found);
  // on_idle fires only when neither a job nor a task remains.
  if (threads_.empty() && on_idle_) on_idle_();
}

}  // namespace deckhort::app
