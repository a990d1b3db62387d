// Drives the real window offscreen for bench/window_bench.sh.
//
//   window_bench_driver backup SRC APP_DIR GAP_FILE
//       starts a full backup of SRC from the backup tab (verbose log on), waits until the job
//       has ended and every entry is in the pane, and appends to GAP_FILE the largest gap between
//       two ticks of a 10 ms UI timer, the pane's line count and the milliseconds from the click
//       on "Vollsicherung starten" to the last entry shown
//   window_bench_driver pane ENTRIES
//       appends ENTRIES lines to a log pane in batches, as a job's entries arrive, and prints the
//       time per 1,000 entries at the start and at the end

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include "app/app.h"
#include "app/application.h"
#include "app/recording_prompter.h"
#include "app/ui_queue.h"
#include "app/window_context.h"

namespace {

using deckhort::app::App;

int run_backup(const char* source, const char* app_dir, const char* gap_file) {
  auto prompter = std::make_shared<deckhort::app::RecordingPrompter>();
  prompter->default_answer = true;
  prompter->echo_errors = true;
  App window(deckhort::app::AppSetup{app_dir, {}, prompter, [source] { return std::filesystem::path(source); }, {}});
  auto* pane = window.findChild<QPlainTextEdit*>(QStringLiteral("log_backup"));
  window.show();

  QElapsedTimer clock;
  clock.start();
  qint64 last_tick = 0;
  qint64 largest_gap = 0;
  bool started = false;
  qint64 started_at = 0;
  qint64 ended_at = 0;
  QTimer ticker;
  ticker.setInterval(10);
  QObject::connect(&ticker, &QTimer::timeout, &ticker, [&] {
    const qint64 now = clock.elapsed();
    if (started) largest_gap = std::max(largest_gap, now - last_tick);
    last_tick = now;
    if (started && window.context().jobs().running() == 0) {
      ended_at = now;
      QCoreApplication::quit();
    }
  });
  ticker.start();
  // The backup starts once the window has settled after its first paint.
  QTimer::singleShot(300, &window, [&] {
    started = true;
    last_tick = clock.elapsed();
    started_at = last_tick;
    window.findChild<QPushButton*>(QStringLiteral("start_backup_button"))->click();
  });
  deckhort::app::DeckhortApplication::exec();

  std::ofstream out(gap_file, std::ios::app);
  out << largest_gap << ' ' << pane->blockCount() << ' ' << (ended_at - started_at) << '\n';
  return 0;
}

int run_pane(long entries) {
  QPlainTextEdit pane;
  pane.setReadOnly(true);
  pane.show();
  const long batch = 500;
  double first_ms = 0;
  double last_ms = 0;
  for (long done = 0; done < entries; done += batch) {
    QString lines;
    for (long i = 0; i < batch; ++i) {
      if (i > 0) lines += QLatin1Char('\n');
      lines += QStringLiteral("[ 42%] Cache/3f/c%1.bin").arg(done + i, 5, 10, QLatin1Char('0'));
    }
    const auto begin = std::chrono::steady_clock::now();
    deckhort::app::UiQueue::append_to_pane(&pane, lines);
    QCoreApplication::processEvents();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
    if (done < 10000) first_ms += ms;
    if (done >= entries - 10000) last_ms += ms;
  }
  std::printf("pane: %.3f ms per 1,000 entries over the first 10,000, %.3f ms over the last 10,000 of %ld\n",
              first_ms / 10.0, last_ms / 10.0, entries);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  deckhort::app::DeckhortApplication application(argc, argv);
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "backup" && argc == 5) return run_backup(argv[2], argv[3], argv[4]);
  if (mode == "pane" && argc == 3) return run_pane(std::stol(argv[2]));
  std::fprintf(stderr, "usage: window_bench_driver backup SRC APP_DIR GAP_FILE | pane ENTRIES\n");
  return 2;
}
