// Renders each tab of the window offscreen to PNG files, for the README.
//
//   window_screenshots OUTPUT_DIR
//
// The window starts in a temporary application folder with a small made-up VirtualDJ folder
// and two earlier backups; a real backup of that folder fills the backup tab's log first.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include <QDir>
#include <QPixmap>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include "app/app.h"
#include "app/application.h"
#include "app/qt_text.h"
#include "app/recording_prompter.h"
#include "app/window_context.h"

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
  for (const char* name : {"25-03-14_10-00-00_STUDIO-PC", "25-02-28_21-15-42_LAPTOP"}) {
    const fs::path backup = root / "app" / "data" / "backups" / name / "VirtualDJ";
    write(backup / "settings.xml", "<settings/>\n");
    for (const char* folder : {"Cache", "Covers", "History", "Mappers", "Pads", "Playlists", "Sampler", "Skins"}) {
      write(backup / folder / "file.txt", folder);
    }
  }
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
    deckhort::app::App window(deckhort::app::AppSetup{root / "app", {}, prompter, [vdj] { return vdj; }});
    window.show();
    auto* tabs = window.findChild<QTabWidget*>("tabs");
    window.findChild<QPushButton*>("start_backup_button")->click();
    const char* names[] = {"backup.png", "migrate.png", "restore.png"};
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (window.context().jobs().running() != 0) return;
      poll.stop();
      for (int tab = 0; tab < tabs->count(); ++tab) {
        tabs->setCurrentIndex(tab);
        const QString file = deckhort::app::qt_text(deckhort::path_text(out / names[tab]));
        if (!window.grab().save(file)) status = 1;
        std::printf("%s\n", qPrintable(QDir::toNativeSeparators(file)));
      }
      QCoreApplication::quit();
    });
    // Lets the size measurement of the start finish before the pictures are taken.
    QTimer::singleShot(500, [&] { poll.start(); });
    deckhort::app::DeckhortApplication::exec();
  }
  std::error_code ec;
  fs::remove_all(root, ec);
  return status;
}
