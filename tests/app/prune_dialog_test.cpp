// The Restore tab's "Alte Backups aufräumen …" dialog: the plan for the rules chosen, with sizes,
// the yes/no question before anything is deleted, and the deletion as a job of the tab.

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include "app/app.h"
#include "app/prune_dialog.h"
#include "app/window_context.h"
#include "deckhort/backups/backup_metadata.h"
#include "deckhort/base/text.h"
#include "window_env.h"

namespace deckhort::test {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// Fixture for the prune dialog. One WindowEnv holds the backup folder, the VirtualDJ folder and
// the app. The helpers create recorded backups, open the dialog, and read its summary, its rows
// and the folders left on disk.
class PruneDialogTest : public ::testing::Test {
 protected:
  // A complete backup of the test's VirtualDJ folder with a file of `bytes` bytes.
  void make_backup(const std::string& name, std::size_t bytes) {
    // An empty folder list, so the only content is the database.xml written next, sized to
    // `bytes`.
    const fs::path backup = env.make_backup(name, {});
    write_file(backup / "VirtualDJ" / "database.xml", std::string(bytes, 'x'));
    BackupMetadata record;
    record.source = path_text(env.vdj());
    record.host = "PC";
    // "25-01-02_10-00-00_PC" was started at 2025-01-02T10:00:00.
    record.started = "20" + name.substr(0, 8) + "T" + name.substr(9, 2) + ":" + name.substr(12, 2) + ":" +
                     name.substr(15, 2) + "+01:00";
    // Equal start and finish times, so the record only needs the start time parsed from the folder
    // name.
    record.finished = record.started;
    // The recorded size is the file size, so a 2000-byte backup shows as "2,0 KB" in the list.
    record.bytes = static_cast<std::int64_t>(bytes);
    // Only backups with a complete record are candidates by default. Unrecorded folders are exempt
    // until "prune_include_unmarked" is checked.
    record.complete = true;
    write_backup_metadata(backup, record);
  }

  app::PruneDialog* open_dialog() {
    // Opens the dialog through the Restore tab's button. Returns the first PruneDialog child of
    // the app, or nullptr if none was created.
    env.click("prune_open");
    const auto dialogs = env.app().findChildren<app::PruneDialog*>();
    return dialogs.empty() ? nullptr : dialogs.front();
  }

  std::string summary(app::PruneDialog* dialog) {
    return dialog->findChild<QLabel*>(QStringLiteral("prune_summary"))->text().toStdString();
  }

  // Polls with wait_until rather than reading once, since the tests wait for the summary to change
  // after the rules are edited. Returns wait_until's result, so a text that never appears gives
  // false.
  bool wait_for_summary(app::PruneDialog* dialog, const std::string& part) {
    return wait_until([&] { return summary(dialog).find(part) != std::string::npos; });
  }

  // Rows of the list as "name action" (the folder name is the entry's tool tip).
  Names rows(app::PruneDialog* dialog) {
    // Column 0 shows the selector text and column 1 the action, so the tool tip is used to name
    // the folder.
    Names shown;
    auto* list = dialog->findChild<QTreeWidget*>(QStringLiteral("prune_list"));
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
      shown.push_back(list->topLevelItem(i)->toolTip(0).toStdString() + " " +
                      list->topLevelItem(i)->text(1).toStdString());
    }
    return shown;
  }

  Names backup_folders() {
    Names names;
    // Sorted because directory_iterator gives no defined order, and the tests compare whole lists.
    for (const auto& entry : fs::directory_iterator(env.backups())) names.push_back(path_text(entry.path().filename()));
    std::sort(names.begin(), names.end());
    return names;
  }

  WindowEnv env;
};

TEST_F(PruneDialogTest, ListsWhatGoesAndDeletesOnlyAfterYes) {
  make_backup("25-01-01_10-00-00_PC", 1000);
  make_backup("25-01-02_10-00-00_PC", 2000);
  make_backup("25-01-03_10-00-00_PC", 3000);
  // Created through env directly, so it has no BackupMetadata record.
  env.make_backup("25-01-04_10-00-00_PC", {"Mappers"});  // no record: always stays
  env.start();
  app::PruneDialog* dialog = open_dialog();
  ASSERT_NE(dialog, nullptr);
  // The defaults keep everything here.
  EXPECT_TRUE(wait_for_summary(dialog, "Nach diesen Regeln ist nichts zu löschen."));
  EXPECT_FALSE(dialog->findChild<QPushButton*>(QStringLiteral("prune_delete"))->isEnabled());

  // With daily and weekly at 0 and keep-last at 1, only the newest recorded backup (25-01-03) is
  // kept. 25-01-02 and 25-01-01 go, and the unrecorded 25-01-04 stays: 2 of 4.
  dialog->findChild<QSpinBox*>(QStringLiteral("prune_keep_daily"))->setValue(0);
  dialog->findChild<QSpinBox*>(QStringLiteral("prune_keep_weekly"))->setValue(0);
  dialog->findChild<QSpinBox*>(QStringLiteral("prune_keep_last"))->setValue(1);
  ASSERT_TRUE(wait_for_summary(dialog, "2 von 4 Backups würden gelöscht, "));
  // Rows run newest first, including the unrecorded backup.
  EXPECT_EQ(rows(dialog), (Names{"25-01-04_10-00-00_PC behalten", "25-01-03_10-00-00_PC behalten",
                                 "25-01-02_10-00-00_PC löschen", "25-01-01_10-00-00_PC löschen"}));
  auto* list = dialog->findChild<QTreeWidget*>(QStringLiteral("prune_list"));
  // Each backup shows as the selectors show it.
  auto* combo = env.find<QComboBox>("restore_combo");
  // Row i matches combo item i, so the list uses the same order and labels as the restore
  // selector.
  for (int i = 0; i < list->topLevelItemCount(); ++i) {
    EXPECT_EQ(list->topLevelItem(i)->text(0), combo->itemText(i));
  }
  EXPECT_EQ(list->topLevelItem(2)->text(0).toStdString(), "02.01.2025 10:00:00 · PC · Vollsicherung · 2,0 KB");
  // Only rows marked for deletion fill the size column. Row 1 (25-01-03, kept) leaves it empty.
  EXPECT_FALSE(list->topLevelItem(2)->text(2).isEmpty());  // the size of what goes
  EXPECT_TRUE(list->topLevelItem(1)->text(2).isEmpty());

  // "No" (the default answer) deletes nothing and leaves the dialog open.
  auto* delete_button = dialog->findChild<QPushButton*>(QStringLiteral("prune_delete"));
  ASSERT_TRUE(delete_button->isEnabled());
  // No answer is queued yet, so the prompter gives its default "no".
  QTest::mouseClick(delete_button, Qt::LeftButton);
  ASSERT_EQ(env.prompter().of_kind("question").size(), 1u);
  // rfind(..., 0) == 0 checks that the question text starts with this prefix.
  EXPECT_EQ(env.prompter().of_kind("question")[0].text.rfind("2 Backups endgültig löschen? ", 0), 0u);
  EXPECT_EQ(backup_folders().size(), 4u);
  ASSERT_FALSE(env.app().findChildren<app::PruneDialog*>().empty());

  // Queues "yes" for the next question, so the second click goes through and the deletion runs as
  // a job.
  env.prompter().answers.push_back(true);
  QTest::mouseClick(delete_button, Qt::LeftButton);
  EXPECT_TRUE(wait_until([&] { return env.app().findChildren<app::PruneDialog*>().empty(); }));
  // The dialog closes before the job finishes, so the test waits for idle before checking the disk
  // and the log.
  ASSERT_TRUE(env.wait_idle());
  EXPECT_EQ(backup_folders(), (Names{"25-01-03_10-00-00_PC", "25-01-04_10-00-00_PC"}));
  const std::string pane = env.pane_text("log_restore");
  EXPECT_EQ(pane.rfind("Starte Aufräumen: ", 0), 0u) << pane;
  EXPECT_NE(pane.find("\nGelöscht: 25-01-01_10-00-00_PC ("), std::string::npos) << pane;
  EXPECT_NE(pane.find("\nAufräumen abgeschlossen: 2 Backups gelöscht, "), std::string::npos) << pane;
  // The lists of backups follow.
  EXPECT_EQ(env.selector_items("restore_combo"), (Names{"25-01-04_10-00-00_PC", "25-01-03_10-00-00_PC"}));
  EXPECT_TRUE(env.prompter().of_kind("error").empty());
}

TEST_F(PruneDialogTest, FoldersWithoutRecordGoOnlyWhenAskedFor) {
  // Both folders lack a record, so by default neither is a candidate, whatever the keep rules say.
  env.make_backup("25-01-01_10-00-00_PC", {"Mappers"});
  env.make_backup("25-01-02_10-00-00_PC", {"Mappers"});
  env.start();
  app::PruneDialog* dialog = open_dialog();
  ASSERT_NE(dialog, nullptr);
  dialog->findChild<QSpinBox*>(QStringLiteral("prune_keep_daily"))->setValue(0);
  dialog->findChild<QSpinBox*>(QStringLiteral("prune_keep_weekly"))->setValue(0);
  dialog->findChild<QSpinBox*>(QStringLiteral("prune_keep_last"))->setValue(1);
  EXPECT_TRUE(wait_for_summary(dialog, "nichts zu löschen"));
  dialog->findChild<QCheckBox*>(QStringLiteral("prune_include_unmarked"))->setChecked(true);
  // Checking the box makes both candidates. Keep-last 1 saves 25-01-02, so one goes, with the
  // singular "würde".
  EXPECT_TRUE(wait_for_summary(dialog, "1 von 2 Backups würde gelöscht"));
  EXPECT_EQ(rows(dialog), (Names{"25-01-02_10-00-00_PC behalten", "25-01-01_10-00-00_PC löschen"}));
}

// Renders the dialog to PNG for the README; runs only when DECKHORT_SCREENSHOT_DIR names the
// folder to write to (scripts/screenshots sets it).
TEST_F(PruneDialogTest, Screenshot) {
  const char* out = std::getenv("DECKHORT_SCREENSHOT_DIR");
  // An unset or empty variable skips the test rather than failing it.
  if (out == nullptr || *out == '\0') GTEST_SKIP() << "DECKHORT_SCREENSHOT_DIR is not set";
  const char* names[] = {"25-02-21_18-02-11_STUDIO-PC", "25-02-28_17-40-03_STUDIO-PC", "25-03-07_18-15-42_STUDIO-PC",
                         "25-03-12_09-30-00_STUDIO-PC", "25-03-13_23-59-59_STUDIO-PC", "25-03-14_10-00-00_STUDIO-PC"};
  std::size_t bytes = 400000;
  // bytes is increased before each call, so the six backups get 550000, 700000, … up to 1300000
  // bytes.
  for (const char* name : names) make_backup(name, bytes += 150000);
  env.start();
  app::PruneDialog* dialog = open_dialog();
  ASSERT_NE(dialog, nullptr);
  dialog->findChild<QSpinBox*>(QStringLiteral("prune_keep_last"))->setValue(2);
  dialog->findChild<QSpinBox*>(QStringLiteral("prune_keep_daily"))->setValue(3);
  dialog->findChild<QSpinBox*>(QStringLiteral("prune_keep_weekly"))->setValue(0);
  ASSERT_TRUE(wait_for_summary(dialog, "würden gelöscht"));
  // Gives the event loop 100 ms so the dialog is painted with the final plan before grab().
  QTest::qWait(100);
  fs::create_directories(fs::absolute(out));
  // Makes the path absolute so a relative folder in the variable works from the test's working
  // directory.
  EXPECT_TRUE(dialog->grab().save(QString::fromStdString(path_text(fs::absolute(out) / "prune-dialog.png"))));
}

}  // namespace
}  // namespace deckhort::test
