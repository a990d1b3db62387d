// The window's entry: no command-line arguments; everything is driven from the window.

#include <QString>

#include "app/app.h"
#include "app/application.h"
#include "app/prompter.h"
#include "deckhort/resources.h"
#include "deckhort/utils.h"

int main(int argc, char** argv) {
  deckhort::app::DeckhortApplication application(argc, argv);
  try {
    deckhort::app::App window(deckhort::app::AppSetup{deckhort::get_app_dir(), {}, {}, {}});
    window.show();
    return deckhort::app::DeckhortApplication::exec();
  } catch (const deckhort::app::StartupError& e) {
    deckhort::app::show_startup_error(QString::fromStdString(e.what()));
    return 1;
  } catch (const std::exception& e) {
    deckhort::app::show_startup_error(QString::fromStdString(e.what()));
    return 1;
  }
}
