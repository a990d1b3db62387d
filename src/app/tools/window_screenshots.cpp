// Renders each tab of the window offscreen to PNG files, for the README.
//
//   window_screenshots OUTPUT_DIR
//
// The window starts in a temporary application folder with a small made-up VirtualDJ folder
// and four earlier backups of different kinds; a real backup of that folder fills the backup
// tab's log, then a staged second backup shows the progress text and the cancel button.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include "app/app.h"
#include "app/application.h"
#include "app/job_panel.h"
#include "app/job_runner.h"
#include "app/prompter.h"
#include "app/qt_text.h"
#include "app/recording_prompter.h"
#include "app/run_outcome.h"
#include "app/vdj_folder_check.h"
#include "app/window_context.h"
#include "deckhort/backups/backup_metadata.h"
#include "deckhort/base/text.h"
#include "deckhort/copy/live_copy_progress.h"

namespace {

namespace fs = std::filesystem;

void write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

void make_demo(const fs::path& root) {
  const fs::path vdj = root / "home" / "VirtualDJ";
  write(vdj / "settings.xml", "<settings>\n</settings>\n");
  write(vdj / "database.xml", std::string(180000, 'd'));
  for (const char* folder : {"Mappers", "Pads", "Playlists", "Sampler", "Skins", "Cache"}) {
    for (int i = 1; i <= 3; ++i) {
      write(vdj / folder / (std::string(folder) + "_" + std::to_string(i) + ".xml"), std::string(4000u * i, 'x'));
    }
  }
  struct Demo {
    const char* name;
    deckhort::BackupKind kind;
    const char* started;
    bool complete;
  };
  const Demo backups[] = {
      {"25-03-14_10-05-12_STUDIO-PC", deckhort::BackupKind::restore_snapshot, "2025-03-14T10:05:12+01:00", true},
      {"25-03-14_10-00-00_STUDIO-PC", deckhort::BackupKind::backup, "2025-03-14T10:00:00+01:00", true},
      {"25-03-13_22-41-09_STUDIO-PC", deckhort::BackupKind::backup, "2025-03-13T22:41:09+01:00", false},
      {"25-02-28_21-15-42_LAPTOP", deckhort::BackupKind::migration_target_backup, "2025-02-28T21:15:42+01:00", true},
  };
  for (const Demo& demo : backups) {
    const fs::path backup = root / "app" / "data" / "backups" / demo.name;
    write(backup / "VirtualDJ" / "settings.xml", "<settings/>\n");
    for (const char* folder : {"Cache", "Covers", "History", "Mappers", "Pads", "Playlists", "Sampler", "Skins"}) {
      write(backup / "VirtualDJ" / folder / "file.txt", folder);
    }
    deckhort::BackupMetadata record;
    record.kind = demo.kind;
    record.host = std::string(demo.name).substr(18);
    record.started = demo.started;
    record.bytes = demo.complete ? 7945689497 : 2254857830;
    record.complete = demo.complete;
    record.stopped = !demo.complete;
    deckhort::write_backup_metadata(backup, record);
  }
}

// A second backup of a 7,4 GB folder, in progress, to show the bar's text and the cancel
// button: the copy of one 4 GB video is in flight, and its bytes move the bar as the copy
// engine's live figures do, about 85 MB/s, until it is cancelled.
void stage_running_backup(deckhort::app::WindowContext& context, deckhort::app::JobPanel* panel) {
  context.start_job({"backup", "Starte Vollsicherung von: C:\\Users\\DJ\\AppData\\Local\\VirtualDJ", panel,
                      [](deckhort::app::JobContext& job) {
                        deckhort::LiveCopyProgress* live = job.copy_options().live_progress;
                        if (live == nullptr) return;
                        const std::int64_t before_video = 2254857830;
                        live->files_total = 20000;
                        live->bytes_total = 7945689497;
                        live->files_done = 11873;
                        live->bytes_done = before_video;
                        job.log("[ 59%] Videos/Hochzeit_2024_komplett.mp4");
                        while (!job.stop_requested()) {
                          std::this_thread::sleep_for(std::chrono::milliseconds(10));
                          live->bytes_done += 891289;  // about 85 MB/s
                        }
                      }});
}

// A box as the window shows it, through the window's own prompter, grabbed once it is open.
QWidget* open_box(deckhort::app::Prompter& prompter, QWidget& window, const deckhort::app::Question& question,
                  bool ask) {
  if (ask) {
    prompter.ask_yes_no(question.title, question.text, [](bool) {});
  } else {
    prompter.show_error(question.title, question.text);
  }
  const auto boxes = window.findChildren<QMessageBox*>();
  return boxes.empty() ? nullptr : boxes.back();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: window_screenshots OUTPUT_DIR\n");
    return 2;
  }
  deckhort::app::DeckhortApplication application(argc, argv);
  const fs::path out = fs::absolute(argv[1]);
  fs::create_directories(out);
  const fs::path root = fs::temp_directory_path() / ("deckhort-screenshots-" + std::to_string(std::random_device{}()));
  make_demo(root);

  int status = 0;
  {
    const fs::path vdj = root / "home" / "VirtualDJ";
    auto prompter = std::make_shared<deckhort::app::RecordingPrompter>();
    prompter->echo_errors = true;
    deckhort::app::App window(
        deckhort::app::AppSetup{root / "app", {}, prompter, [vdj] { return vdj; }, [] { return false; }});
    window.show();
    auto* tabs = window.findChild<QTabWidget*>(QStringLiteral("tabs"));
    window.findChild<QPushButton*>(QStringLiteral("start_backup_button"))->click();
    const auto save = [&](QWidget* widget, const char* name) {
      const QString file = deckhort::app::qt_text(deckhort::path_text(out / name));
      if (!widget->grab().save(file)) status = 1;
      std::printf("%s\n", qPrintable(QDir::toNativeSeparators(file)));
    };
    // The boxes of a restore that wrote nothing and of a folder that is no VirtualDJ folder, and
    // the whole window on a 1280×720 screen.
    const auto save_boxes = [&] {
      auto boxes = deckhort::app::make_qt_prompter();
      boxes->set_parent_window(&window);
      deckhort::CopyStats nothing_restored;
      nothing_restored.total = 309;
      nothing_restored.skipped = 309;
      const std::string line = *deckhort::app::incomplete_line(deckhort::app::RunKind::restore, nothing_restored);
      if (QWidget* box = open_box(*boxes, window, {QStringLiteral("Unvollständig"),
                                                   deckhort::app::incomplete_box_text(line)}, false)) {
        save(box, "restore-incomplete.png");
        box->close();
      }
      const auto question = deckhort::app::not_a_vdj_folder_question(root);
      if (QWidget* box = question ? open_box(*boxes, window, *question, true) : nullptr) {
        save(box, "not-a-vdj-folder.png");
        box->close();
      }
      window.resize(1280, 720);
      tabs->setCurrentIndex(0);
      save(&window, "main-1280x720.png");
    };
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
      if (window.context().jobs().busy() != 0) return;
      poll.stop();
      tabs->setCurrentIndex(1);
      save(&window, "migrate.png");
      tabs->setCurrentIndex(2);
      save(&window, "restore.png");
      auto* selector = window.findChild<QComboBox*>(QStringLiteral("restore_combo"));
      selector->showPopup();
      QTimer::singleShot(300, &window, [&, selector] {
        save(selector->view()->window(), "backup-list.png");
        selector->hidePopup();
        tabs->setCurrentIndex(0);
        stage_running_backup(window.context(),
                             window.findChild<deckhort::app::JobPanel*>(QStringLiteral("job_panel_backup")));
        QTimer::singleShot(3000, &window, [&] {
          save(&window, "backup.png");
          window.findChild<QPushButton*>(QStringLiteral("cancel_backup"))->click();
          QTimer::singleShot(300, &window, [&] {
            save_boxes();
            QCoreApplication::quit();
          });
        });
      });
    });
    // Lets the size measurement of the start finish before the pictures are taken.
    QTimer::singleShot(500, &poll, [&] { poll.start(); });
    deckhort::app::DeckhortApplication::exec();
  }
  std::error_code ec;
  fs::remove_all(root, ec);
  return status;
}
