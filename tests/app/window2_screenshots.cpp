// Renders the Migration tab and its two dialogs to PNG files for the README. Runs only when
// DECKHORT_SCREENSHOT_DIR names the folder to write to (scripts/screenshots-migration sets it).

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include "app/app.h"
#include "app/catalog_changes_dialog.h"
#include "app/observable_text.h"
#include "app/settings_dialog.h"
#include "app/window_context.h"
#include "deckhort/base/text.h"
#include "deckhort/options_catalog/store.h"
#include "deckhort/platform/json_file.h"
#include "window_env.h"

namespace deckhort::test {
namespace {

namespace fs = std::filesystem;

// The catalog parsed from VirtualDJ's real options page, as the user's catalog.
void write_real_catalog(const fs::path& catalog_path) {
  // The fixture is read as an ordered JSON object keyed by option name, so the catalog entries
  // follow the fixture's key order; entries without "section" or "description" get empty strings
  // through value()'s default.
  const ordered_json parsed = read_json_file(fixture("catalog/optionslist.expected.json"));
  CatalogMap catalog;
  for (const auto& [key, entry] : parsed.items()) {
    catalog[key] = CatalogEntry{key, entry.value("section", ""), entry.value("description", "")};
  }
  // The saved catalog records the options page address as its source, so the window shows the same
  // origin a real download would leave.
  save_catalog(catalog_path, catalog, "https://www.virtualdj.com/manuals/virtualdj/appendix/optionslist.html");
}

bool save(QWidget* widget, const fs::path& file) {
  // Returns whether the grabbed pixmap was written; the image format follows the file's extension.
  return widget->grab().save(QString::fromStdString(path_text(file)));
}

TEST(Window2Screenshots, MigrationTabAndDialogs) {
  const char* out = std::getenv("DECKHORT_SCREENSHOT_DIR");
  // An unset or empty variable skips the test, so ordinary test runs write no image files.
  if (out == nullptr || *out == '\0') GTEST_SKIP() << "DECKHORT_SCREENSHOT_DIR is not set";
  // Made absolute so the saved paths do not depend on the working directory; create_directories
  // leaves an existing folder as it is.
  const fs::path out_dir = fs::absolute(out);
  fs::create_directories(out_dir);

  WindowEnv env;
  const std::vector<std::string> folders = {"Cache",     "Devices",   "Folders", "History", "Mappers",
                                            "Playlists", "Plugins64", "Sampler", "Skins"};
  // Two backups with the same settings file give the backup selectors more than one entry to show.
  env.make_backup("25-03-13_23-59-59_STUDIO-PC", folders, read_file(fixture("real/vdj-settings-win-b6613-d.xml")));
  env.make_backup("25-03-14_10-00-00_STUDIO-PC", folders, read_file(fixture("real/vdj-settings-win-b6613-d.xml")));
  // The current settings come from a different fixture than the backups, so the folder and the
  // backups hold differing settings.
  write_file(env.vdj() / "settings.xml", read_file(fixture("real/vdj-settings-mac-b6613-c.xml")));
  write_real_catalog(env.config() / "options_catalog.json");
  app::App& window = env.start();
  env.find<QTabWidget>("tabs")->setCurrentIndex(1);
  window.show();
  auto* pane = env.find<QPlainTextEdit>("log_migrate");
  // The log lines go straight into the migration pane, so the screenshot shows a catalog refresh
  // without any download taking place.
  env.context()._log(pane,
                     "Options-Katalog: lade https://www.virtualdj.com/manuals/virtualdj/appendix/"
                     "optionslist.html ...");
  env.context()._log(pane, "Options-Katalog aktualisiert: 426 Keys");
  env.context()._log(pane, "Vorher: 420 Keys | Jetzt: 426 Keys");
  ASSERT_TRUE(wait_until([&] { return window.isVisible(); }));

  QTest::mouseClick(env.find<QPushButton>("settings_open"), Qt::LeftButton);
  ASSERT_TRUE(wait_until([&] { return !window.findChildren<app::SettingsDialog*>().empty(); }));
  auto* dialog = window.findChildren<app::SettingsDialog*>().front();
  auto* table = dialog->findChild<QTreeWidget*>(QStringLiteral("settings_table"));
  // The third row is selected only when the table has one, so a shorter table still yields a
  // screenshot.
  if (table->topLevelItemCount() > 2) table->setCurrentItem(table->topLevelItem(2));
  // The short wait lets the event loop paint the selection before the grab.
  QTest::qWait(100);
  EXPECT_TRUE(save(dialog, out_dir / "settings-dialog.png"));
  dialog->close();

  // The folder as a user on Windows sees it, instead of the test's temporary folder.
  env.context().vdj_folder_var->set(QStringLiteral("C:\\Users\\DJ\\AppData\\Local\\VirtualDJ"));
  QTest::qWait(100);
  EXPECT_TRUE(save(&window, out_dir / "migration-tab.png"));

  // The window is the parent, so Qt deletes the dialog with the window; the snapshot counts 420
  // and 426 match the logged lines above.
  auto* changes = new app::CatalogChangesDialog(
      &window, env.prompter(), CatalogSnapshot{"2025-02-18T09:12:40Z", 420},
      CatalogSnapshot{"2025-03-14T10:02:11Z", 426},
      {"crossfaderHamsterSmooth", "stemsSeparationQuality", "videoSkinTransparency"}, {"legacyVinylBrake"});
  changes->show();
  QTest::qWait(100);
  EXPECT_TRUE(save(changes, out_dir / "catalog-changes-dialog.png"));
  changes->close();
}

}  // namespace
}  // namespace deckhort::test
