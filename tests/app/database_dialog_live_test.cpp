// The "Pfade anpassen …" dialog while the user types: the preview follows each keystroke, and
// the backup's folders keep their column's width.

#include <string>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QTest>

#include "app/app.h"
#include "app/database_dialog.h"
#include "deckhort/base/text.h"
#include "window_env.h"

namespace deckhort::test {
namespace {

// Column indexes in the "database_prefixes" table: the backup's prefix in 0, the typed new folder
// in 2 and the row's own preview in 4; every cell lookup below depends on this order.
constexpr int COL_BACKUP_FOLDER = 0;
constexpr int COL_NEW_FOLDER = 2;
constexpr int COL_PREVIEW = 4;

TEST(DatabaseDialogLive, ThePreviewFollowsTheTypingWithoutEnterAndTheColumnsKeepTheirWidths) {
  WindowEnv env;
  const auto backup = env.make_backup("25-01-01_10-00-00_PC", {"Playlists"});
  write_file(backup / "VirtualDJ" / "database.xml", read_file(fixture("real/vdj-database-win-v8.4-b.xml")));
  env.start();
  env.click("database_open");
  app::DatabaseDialog* dialog = env.wait_for_dialog<app::DatabaseDialog>();
  ASSERT_NE(dialog, nullptr);
  dialog->show();
  auto* table = dialog->findChild<QTableWidget*>(QStringLiteral("database_prefixes"));
  auto* preview = dialog->findChild<QLabel*>(QStringLiteral("database_preview"));
  // No rule has a new folder yet, so 0 of the 221 songs move; the width is read only after this
  // first preview has been shown.
  ASSERT_TRUE(wait_until([&] { return preview->text().startsWith(QStringLiteral("Vorschau: 0 von 221")); }));
  const int folder_width = table->columnWidth(COL_BACKUP_FOLDER);

  // Row 2 is the prefix with five songs; editing its new-folder cell opens the dialog's line
  // editor, which the test finds by its object name.
  table->editItem(table->item(2, COL_NEW_FOLDER));
  auto* editor = table->findChild<QLineEdit*>(QStringLiteral("live_cell_editor"));
  ASSERT_NE(editor, nullptr);
  // keyClicks sends one key event per character and never commits the edit, so the counts below
  // can only come from the text as it is typed.
  QTest::keyClicks(editor, QStringLiteral("/Volumes/Samples"));
  // No Enter, the editor still open: the rule already counts.
  EXPECT_TRUE(editor->isVisible());
  // The row is polled because its preview arrives later: all five songs match the rule, and none
  // of them exists under /Volumes/Samples.
  EXPECT_TRUE(
      wait_until([&] { return table->item(2, COL_PREVIEW)->text() == QStringLiteral("5 zugeordnet, 0 gefunden"); }));
  EXPECT_TRUE(preview->text().startsWith(QStringLiteral("Vorschau: 5 von 221"))) << preview->text().toStdString();
  // Longer preview text must neither narrow the backup-folder column nor wrap rows, so the width
  // taken before typing has to hold.
  EXPECT_EQ(table->columnWidth(COL_BACKUP_FOLDER), folder_width);
  EXPECT_FALSE(table->wordWrap());
}

}  // namespace
}  // namespace deckhort::test
