// Every window and dialog fits a 1280×720 screen (a 1920×1080 laptop at 150 %): what it needs at
// least leaves room for the task bar and the title bar, and it opens within the screen's
// available area (the offscreen screen is 800×800, narrower than the window asks for).

#include <gtest/gtest.h>

#include <QDialog>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>

#include "app/app.h"
#include "app/catalog_changes_dialog.h"
#include "app/prune_dialog.h"
#include "app/settings_dialog.h"
#include "app/window_context.h"
#include "window_env.h"

namespace deckhort::test {
namespace {

// 1280×720 less a task bar of 40 and a title bar with borders of 40 by 16.
constexpr int MOST_WIDTH = 1264;
constexpr int MOST_HEIGHT = 640;

void expect_fits(QWidget* window, const char* what) {
  SCOPED_TRACE(what);
  window->show();
  const QSize least = window->minimumSizeHint().expandedTo(window->minimumSize());
  EXPECT_LE(least.width(), MOST_WIDTH);
  EXPECT_LE(least.height(), MOST_HEIGHT);
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_TRUE(area.contains(window->frameGeometry()))
      << window->frameGeometry().width() << "x" << window->frameGeometry().height();
}

TEST(WindowFitsScreen, TheMainWindowAndEveryDialogFitALaptopAt150Percent) {
  WindowEnv env;
  env.make_backup("25-01-01_10-00-00_PC", {"Cache", "Mappers", "Playlists", "Sampler", "Skins", "Plugins"});
  app::App& app = env.start();
  auto* tabs = env.find<QTabWidget>("tabs");
  for (int i = 0; i < tabs->count(); ++i) {
    tabs->setCurrentIndex(i);
    expect_fits(&app, "main window");
  }

  std::vector<DiffItem> items;
  for (int i = 0; i < 300; ++i)
    items.push_back({"settings/options/key" + std::to_string(i), "", "a", "b", "portable", true});
  auto* settings = new app::SettingsDialog(&app, env.prompter(), items, {}, {}, QString(), {});
  expect_fits(settings, "settings.xml dialog");
  auto* changes = new app::CatalogChangesDialog(&app, env.prompter(), {}, {}, option_names(0, 200), {});
  expect_fits(changes, "catalog changes dialog");
  auto* prune = new app::PruneDialog(&app, env.context(), [](PrunePlan) {});
  expect_fits(prune, "prune dialog");
  for (QDialog* dialog : std::initializer_list<QDialog*>{settings, changes, prune}) dialog->close();
}

}  // namespace
}  // namespace deckhort::test
