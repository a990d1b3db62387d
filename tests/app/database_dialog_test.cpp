// The Migration tab's track database step: the "Pfade anpassen …" dialog with its prefixes, live
// preview and rule checks, and the migration carrying database.xml over with or without it.

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include "app/app.h"
#include "app/database_dialog.h"
#include "app/observable_text.h"
#include "app/window_context.h"
#include "deckhort/base/text.h"
#include "window_env.h"

namespace deckhort::test {
namespace {

namespace fs = std::filesystem;

// Backup folder name shared by make_backup and by the file removal in
// ButtonNamesAMissingBackupOrDatabase.
constexpr const char* BACKUP = "25-01-01_10-00-00_PC";
// Column indexes in the prefix table: 2 holds the new prefix, 4 the per-rule preview text.
constexpr int NEW_PREFIX = 2;
constexpr int ROW_PREVIEW = 4;

// Two fixtures: a database with Windows paths (221 songs under three prefixes) and one with macOS
// paths whose five sampler songs lie under /Users/DJ.
std::string windows_database() { return read_file(fixture("real/vdj-database-win-v8.4-b.xml")); }
std::string mac_database() { return read_file(fixture("real/vdj-database-mac-v8.5-c.xml")); }

// Gives each test a fresh WindowEnv; the backup is written before env.start() so the window lists
// it, and ButtonNamesAMissingBackupOrDatabase, which writes it later, calls _refresh_backups
// itself.
class DatabaseStepTest : public ::testing::Test {
 protected:
  // A backup whose VirtualDJ folder holds the database.
  void make_backup(const std::string& database) {
    const fs::path backup = env.make_backup(BACKUP, {"Playlists"});
    write_file(backup / "VirtualDJ" / "database.xml", database);
  }

  // Returns whatever wait_for_dialog yields; callers ASSERT_NE on null before they touch the
  // dialog.
  app::DatabaseDialog* open_dialog() {
    env.click("database_open");
    return env.wait_for_dialog<app::DatabaseDialog>();
  }

  // Dereferences findChild without a check, so name must be the object name of a QLabel in the
  // dialog.
  std::string label(app::DatabaseDialog* dialog, const char* name) {
    return dialog->findChild<QLabel*>(QString::fromUtf8(name))->text().toStdString();
  }

  // Matches a substring because each preview carries more text after its counts, and polls because
  // the preview arrives after the edit.
  bool wait_for_preview(app::DatabaseDialog* dialog, const std::string& part) {
    return wait_until([&] { return label(dialog, "database_preview").find(part) != std::string::npos; });
  }

  void migrate() {
    // The target is empty, as on a machine where VirtualDJ has not run yet: confirmed as its folder.
    if (!fs::exists(env.vdj() / "settings.xml") && !fs::exists(env.vdj() / "database.xml")) {
      // An answer of true is queued before the click, so the prompt that confirms the empty folder
      // gets it; a target that already has either file asks nothing, and no answer is queued.
      env.prompter().answers.push_back(true);
    }
    env.click("migrate_start");
    // Migration runs as a job; it is finished once no job is running.
    ASSERT_TRUE(wait_until([this] { return env.context().jobs().running() == 0; }));
  }

  fs::path target_database() { return env.vdj() / "database.xml"; }

  WindowEnv env;
};

TEST_F(DatabaseStepTest, DialogListsPrefixesPreviewsRulesAndTheMigrationAppliesThem) {
  make_backup(windows_database());
  // One real song in the new folder gives row 0 its "1 gefunden"; the playlist holds the same
  // song's old Windows path, so the rule's effect on playlists can be checked too.
  const fs::path music = env.temp("Musik");
  write_file(music / "Hey Babu-Naasongs.me.mp3", "audio");
  write_file(env.vdj() / "Playlists" / "gig.m3u", "#EXTM3U\nC:\\Users\\DJ\\Music\\Hey Babu-Naasongs.me.mp3\n");
  env.start();
  QTest::mouseClick(env.find<QCheckBox>("do_target_backup"), Qt::LeftButton);  // off: quicker
  app::DatabaseDialog* dialog = open_dialog();
  ASSERT_NE(dialog, nullptr);
  auto* table = dialog->findChild<QTableWidget*>(QStringLiteral("database_prefixes"));
  // Three prefixes: 191 songs under Music, 5 in row 2, and 221 − 191 − 5 = 25 under the movies
  // prefix.
  ASSERT_EQ(table->rowCount(), 3);
  EXPECT_EQ(table->item(0, 0)->text().toStdString(), "C:\\Users\\DJ\\Music\\");
  EXPECT_EQ(table->item(0, 1)->text().toStdString(), "191");
  EXPECT_EQ(table->item(1, 0)->text().toStdString(), "C:\\Users\\DJ\\Desktop\\movies\\");
  EXPECT_EQ(table->item(2, 1)->text().toStdString(), "5");
  EXPECT_TRUE(wait_for_preview(dialog, "Vorschau: 0 von 221 Songs"));
  // No database in the target yet: nothing to keep or replace there.
  EXPECT_FALSE(dialog->findChild<QCheckBox*>(QStringLiteral("database_backup_wins"))->isEnabled());

  // A typed folder, and one picked through the folder chooser.
  table->item(0, NEW_PREFIX)->setText(QString::fromStdString(path_text(music)));
  // The chooser's answer is queued first; the button in column 3 of row 2 then takes it and writes
  // it into that row's new-prefix cell.
  env.prompter().folders.push_back(QStringLiteral("/Volumes/Samples"));
  QTest::mouseClick(qobject_cast<QPushButton*>(table->cellWidget(2, 3)), Qt::LeftButton);
  EXPECT_EQ(table->item(2, NEW_PREFIX)->text().toStdString(), "/Volumes/Samples");
  // Both rules together: 191 + 5 = 196 of the 221 songs get a new path, and one of them exists on
  // disk.
  EXPECT_TRUE(wait_for_preview(dialog, "Vorschau: 196 von 221 Songs bekommen einen neuen Pfad, 1 davon"));
  EXPECT_EQ(table->item(0, ROW_PREVIEW)->text().toStdString(), "191 zugeordnet, 1 gefunden");
  EXPECT_EQ(table->item(2, ROW_PREVIEW)->text().toStdString(), "5 zugeordnet, 0 gefunden");
  // Row 1 has no new folder, so it is no rule and shows no preview.
  EXPECT_EQ(table->item(1, ROW_PREVIEW)->text().toStdString(), "");

  // A folder that is no absolute path is named and blocks the choice until it is fixed.
  auto* apply = dialog->findChild<QPushButton*>(QStringLiteral("database_apply"));
  table->item(1, NEW_PREFIX)->setText(QStringLiteral("Filme"));
  EXPECT_FALSE(label(dialog, "database_problem").empty());
  EXPECT_FALSE(apply->isEnabled());
  // An empty cell is allowed again: the problem text clears, because a blank row simply means no
  // rule.
  table->item(1, NEW_PREFIX)->setText(QString());
  EXPECT_TRUE(label(dialog, "database_problem").empty());
  // Only the newest edit's preview shows, however the previews before it end.
  table->item(0, NEW_PREFIX)->setText(QStringLiteral("/nowhere"));
  // The first edit gets time for its preview to finish; the two quick edits after it make older
  // previews arrive late.
  spin_for(400);
  table->item(0, NEW_PREFIX)->setText(QStringLiteral("/elsewhere"));
  table->item(0, NEW_PREFIX)->setText(QString::fromStdString(path_text(music)));
  EXPECT_TRUE(wait_for_preview(dialog, "196 von 221 Songs bekommen einen neuen Pfad, 1 davon"));
  // A further wait gives any late preview from "/elsewhere" the chance to overwrite the row; the
  // counts must still be the music folder's.
  spin_for(400);
  EXPECT_EQ(table->item(0, ROW_PREVIEW)->text().toStdString(), "191 zugeordnet, 1 gefunden");
  ASSERT_TRUE(apply->isEnabled());
  // Apply stores the rules for the migration that follows.
  QTest::mouseClick(apply, Qt::LeftButton);

  migrate();
  const std::string database = read_file(target_database());
  // The new prefix's own separator carries on: a backslash where the system writes one.
  const std::string song = path_text(music / "Hey Babu-Naasongs.me.mp3");
  EXPECT_NE(database.find("FilePath=\"" + song + "\""), std::string::npos);
  EXPECT_NE(database.find("FilePath=\"/Volumes/Samples/Laugh.vdjsample\""), std::string::npos);
  // Row 1 had no rule, so the movies paths keep their old Windows prefix.
  EXPECT_NE(database.find("FilePath=\"C:\\Users\\DJ\\Desktop\\movies\\"), std::string::npos);
  // The playlist's old path is rewritten by the same rule as the database.
  EXPECT_EQ(read_file(env.vdj() / "Playlists" / "gig.m3u"), "#EXTM3U\n" + song + "\n");
  const std::string pane = env.pane_text("log_migrate");
  EXPECT_NE(pane.find("Regel „C:\\Users\\DJ\\Music\\“ → „" + path_text(music) + "“: 191 Songs"), std::string::npos)
      << pane;
  // 221 songs = 196 moved by the two rules + 25 under the movies prefix with no rule.
  EXPECT_NE(pane.find("\ndatabase.xml: 221 Songs, 196 Pfade angepasst, 25 ohne passende Regel."), std::string::npos)
      << pane;
  EXPECT_TRUE(pane.ends_with("\nMigration fertig.")) << pane;

  // Opened again, the dialog shows the choice made.
  dialog = open_dialog();
  ASSERT_NE(dialog, nullptr);
  table = dialog->findChild<QTableWidget*>(QStringLiteral("database_prefixes"));
  EXPECT_EQ(table->item(0, NEW_PREFIX)->text().toStdString(), path_text(music));
  EXPECT_EQ(table->item(1, NEW_PREFIX)->text().toStdString(), "");
}

// Target already holds the Windows database and the backup brings the macOS one, so the preview
// reports a merge instead of a copy.
TEST_F(DatabaseStepTest, PreviewOfAMergeCountsWhatTheTargetKeepsAndTakes) {
  make_backup(mac_database());
  write_file(target_database(), windows_database());
  env.start();
  app::DatabaseDialog* dialog = open_dialog();
  ASSERT_NE(dialog, nullptr);
  // Without rules the backup's five songs have paths the target lacks, so all five are added.
  EXPECT_TRUE(wait_for_preview(dialog, "Im Ziel: 5 hinzugefügt, 0 behalten, 0 ersetzt, 0 Konflikte."));
  // Moved onto the target's sampler folder, the backup's five samples are songs the target has.
  auto* table = dialog->findChild<QTableWidget*>(QStringLiteral("database_prefixes"));
  // Mapped onto the target's own sampler folder, the five paths match target entries, so they move
  // from added to kept.
  table->item(0, NEW_PREFIX)->setText(QStringLiteral("C:\\Users\\DJ\\Documents\\VirtualDJ\\Sampler\\Audio"));
  EXPECT_TRUE(wait_for_preview(dialog, "Im Ziel: 0 hinzugefügt, 5 behalten, 0 ersetzt, 0 Konflikte."));
  auto* backup_wins = dialog->findChild<QCheckBox*>(QStringLiteral("database_backup_wins"));
  ASSERT_TRUE(backup_wins->isEnabled());
  // Checking the box lets the backup's entries win, so the same five count as replaced; the check
  // box is enabled only because the target has a database.
  backup_wins->setChecked(true);
  EXPECT_TRUE(wait_for_preview(dialog, "Im Ziel: 0 hinzugefügt, 0 behalten, 5 ersetzt, 0 Konflikte."));
  // Cancel closes the dialog without applying the rules.
  dialog->findChild<QPushButton*>(QStringLiteral("database_cancel"))->click();
}

// One case of a migration run without the dialog: whether the target holds a database, whether the
// transfer box stays ticked, and what the log must show.
struct WithoutDialogCase {
  const char* name;
  bool target_has_database;
  bool transfer;       // the check box
  const char* logged;  // part of the database step's log entry; empty: no entry

  // Lets gtest print a case by its name, not its bytes.
  friend void PrintTo(const WithoutDialogCase& c, std::ostream* out) { *out << c.name; }
};

class WithoutDialogTest : public DatabaseStepTest, public ::testing::WithParamInterface<WithoutDialogCase> {};

// Never opened, the dialog leaves every path as it is: the database is copied into a target
// without one and merged into the target's.
TEST_P(WithoutDialogTest, CopiesOrMergesUnchangedPaths) {
  const WithoutDialogCase& c = GetParam();
  make_backup(windows_database());
  // The target gets the macOS database, so a merge has to keep both path styles.
  if (c.target_has_database) write_file(target_database(), mac_database());
  env.start();
  QTest::mouseClick(env.find<QCheckBox>("do_target_backup"), Qt::LeftButton);
  // The transfer box starts ticked; one click turns it off.
  if (!c.transfer) QTest::mouseClick(env.find<QCheckBox>("database_transfer"), Qt::LeftButton);
  migrate();
  const std::string pane = env.pane_text("log_migrate");
  // An empty logged text means the log must not mention database.xml at all.
  if (*c.logged == '\0') {
    EXPECT_EQ(pane.find("database.xml"), std::string::npos) << pane;
  } else {
    EXPECT_NE(pane.find(c.logged), std::string::npos) << pane;
  }
  EXPECT_TRUE(pane.ends_with("\nMigration fertig.")) << pane;
  // Box off: the target's database exists afterwards exactly when it existed before.
  if (!c.transfer) {
    EXPECT_EQ(fs::exists(target_database()), c.target_has_database);
  } else if (!c.target_has_database) {
    // Copied into an empty target without rules, the file must be byte for byte the backup's.
    EXPECT_EQ(read_file(target_database()), windows_database());
  } else {
    const std::string merged = read_file(target_database());
    EXPECT_NE(merged.find("FilePath=\"/Users/DJ/Documents/VirtualDJ/Sampler/Audio/"), std::string::npos);
    EXPECT_NE(merged.find("FilePath=\"C:\\Users\\DJ\\Music\\Hey Babu-Naasongs.me.mp3\""), std::string::npos);
    // Merging into an existing database leaves a .bak of the target's file beside it.
    EXPECT_TRUE(fs::exists(env.vdj() / "database.xml.bak"));
  }
}

// Four combinations of target database present or absent and box on or off; 221 songs are added in
// the merge because the two fixtures share no path.
INSTANTIATE_TEST_SUITE_P(
    Cases, WithoutDialogTest,
    ::testing::Values(WithoutDialogCase{"EmptyTargetGetsACopy", false, true,
                                        "\ndatabase.xml: 221 Songs, 0 Pfade angepasst"},
                      WithoutDialogCase{"TargetDatabaseIsMerged", true, true,
                                        "\ndatabase.xml zusammengeführt: 221 hinzugefügt, 0 behalten, 0 ersetzt"},
                      WithoutDialogCase{"BoxOffLeavesTheTargetAlone", true, false, ""},
                      WithoutDialogCase{"BoxOffCopiesNothing", false, false, ""}),
    [](const ::testing::TestParamInfo<WithoutDialogCase>& param_info) { return std::string(param_info.param.name); });

// The XML breaks off inside an unclosed Song element; opening the dialog gives an error box and no
// dialog, and the migration logs the refusal and goes on to its end.
TEST_F(DatabaseStepTest, RefusedDatabaseIsNamedAndTheMigrationGoesOn) {
  make_backup(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<VirtualDJ_Database Version=\"8.4\">\n <Song FilePath=\"a\"\n");
  env.start();
  QTest::mouseClick(env.find<QCheckBox>("do_target_backup"), Qt::LeftButton);
  env.click("database_open");
  ASSERT_TRUE(wait_until([&] { return !env.prompter().of_kind("error").empty(); }));
  const Prompt error = env.prompter().of_kind("error").front();
  EXPECT_EQ(error.title, "Fehler");
  EXPECT_NE(error.text.find("database.xml"), std::string::npos) << error.text;
  EXPECT_TRUE(env.app().findChildren<app::DatabaseDialog*>().empty());

  migrate();
  const std::string pane = env.pane_text("log_migrate");
  EXPECT_NE(pane.find("\ndatabase.xml nicht übertragen: "), std::string::npos) << pane;
  EXPECT_TRUE(pane.ends_with("\nMigration fertig.")) << pane;
  EXPECT_FALSE(fs::exists(target_database()));
}

// First click comes before any backup exists; then a backup without database.xml is listed by a
// manual refresh; the two error boxes arrive in this order.
TEST_F(DatabaseStepTest, ButtonNamesAMissingBackupOrDatabase) {
  env.start();
  env.click("database_open");
  make_backup(windows_database());
  fs::remove(env.backups() / BACKUP / "VirtualDJ" / "database.xml");
  env.context()._refresh_backups();
  env.click("database_open");
  const auto errors = env.prompter().of_kind("error");
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0].text, "Bitte zuerst ein Backup auswählen.");
  EXPECT_EQ(errors[1].text.rfind("database.xml im Backup nicht gefunden: ", 0), 0u) << errors[1].text;
}

// Renders the dialog to PNG for the README; runs only when DECKHORT_SCREENSHOT_DIR names the
// folder to write to (scripts/screenshots sets it).
TEST_F(DatabaseStepTest, Screenshot) {
  const char* out = std::getenv("DECKHORT_SCREENSHOT_DIR");
  // Empty or unset variable skips the test, so normal runs write no file.
  if (out == nullptr || *out == '\0') GTEST_SKIP() << "DECKHORT_SCREENSHOT_DIR is not set";
  make_backup(windows_database());
  write_file(target_database(), mac_database());
  env.start();
  app::DatabaseDialog* dialog = open_dialog();
  ASSERT_NE(dialog, nullptr);
  auto* table = dialog->findChild<QTableWidget*>(QStringLiteral("database_prefixes"));
  table->item(0, NEW_PREFIX)->setText(QStringLiteral("/Users/DJ/Music"));
  table->item(2, NEW_PREFIX)->setText(QStringLiteral("/Users/DJ/Documents/VirtualDJ/Sampler/Audio"));
  ASSERT_TRUE(wait_for_preview(dialog, "196 von 221"));
  // A short wait lets the dialog repaint after the last preview before it is grabbed.
  QTest::qWait(100);
  // The folder is created first so the PNG can be saved even into a new directory.
  fs::create_directories(fs::absolute(out));
  EXPECT_TRUE(dialog->grab().save(QString::fromStdString(path_text(fs::absolute(out) / "database-dialog.png"))));
}

}  // namespace
}  // namespace deckhort::test
