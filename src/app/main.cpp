// The window's entry: no command-line arguments; everything is driven from the window.

#include <cstdio>
#include <string>

#include <QIcon>
#include <QString>

#include "app/app.h"
#include "app/app_config.h"
#include "app/application.h"
#include "app/prompter.h"
#include "app/qt_text.h"
#include "deckhort/platform/paths.h"
#include "deckhort/platform/resources.h"

namespace {

// Qt would abort with a message about platform plugins; say what to do instead.
bool display_missing() {
#if defined(__linux__)
  return qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
         qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
#else
  return false;
#endif
}

}  // namespace

int main(int argc, char** argv) {
  if (display_missing()) {
    std::fprintf(stderr,
                 "Kein Bildschirm gefunden (DISPLAY ist nicht gesetzt). Deckhort braucht eine grafische Sitzung;\n"
                 "ohne Desktop startet es so: xvfb-run -a %s\n",
                 argv[0]);
    return 1;
  }
  deckhort::app::DeckhortApplication application(argc, argv);
  // The icon the build renders into resources/icon, the same on every system.
  QIcon icon;
  for (const char* size : {"16", "24", "32", "48", "64", "256"}) {
    icon.addFile(deckhort::app::qt_text(
        deckhort::path_text(deckhort::resource_file(std::string("icon/deckhort-") + size + ".png"))));
  }
  deckhort::app::DeckhortApplication::setWindowIcon(icon);
  try {
    deckhort::app::App window(deckhort::app::AppSetup{deckhort::get_app_dir(), {}, {}, {}, {}});
    window.show();
    return deckhort::app::DeckhortApplication::exec();
  } catch (const deckhort::app::StartupError& e) {
    deckhort::app::show_startup_error(deckhort::app::qt_text(e.what()));
    return 1;
  } catch (const std::exception& e) {
    deckhort::app::show_startup_error(deckhort::app::qt_text(e.what()));
    return 1;
  }
}
