// The music drives in the window: the backup tab's line and check box, a backup that takes the
// drives, and the restore tab's list of the chosen backup's drives. Every window test searches
// only the drive roots it names: never the machine's own drives.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include "app/app.h"
#include "app/backup_selector.h"
#include "app/database_dialog.h"
#include "deckhort/backups/backup.h"
#include "deckhort/backups/backup_metadata.h"
#include "deckhort/backups/music_drives.h"
#include "deckhort/base/text.h"
#include "window_env.h"

namespace deckhort::test {
namespace {

namespace fs = std::filesystem;

// A root that does not exist, so a drive search over it finds no drives at all.
const std::string NO_DRIVES = "/nonexistent-deckhort-drive-root";
// Runs during static initialization, before any test here, so every window in this file searches
// only NO_DRIVES unless a test points it elsewhere.
const bool drives_isolated = [] {
  set_environment(std::string(MUSIC_DRIVE_ROOTS_VARIABLE), NO_DRIVES);
  return true;
}();

// Converted as UTF-8, so object names with non-ASCII labels such as GRÜN match the names the
// window gives its widgets.
QString qt_name(const std::string& name) { return QString::fromUtf8(name.c_str()); }

// Points the window at one drive root of the test for as long as it lives.
class DriveRootsForTest {
 public:
  // Sets the single root the window searches for the lifetime of this object.
  explicit DriveRootsForTest(const fs::path& root) {
    set_environment(std::string(MUSIC_DRIVE_ROOTS_VARIABLE), path_text(root));
  }
  // Restores NO_DRIVES, not any earlier value; the copy operations are deleted so the restore runs
  // once.
  ~DriveRootsForTest() { set_environment(std::string(MUSIC_DRIVE_ROOTS_VARIABLE), NO_DRIVES); }
  DriveRootsForTest(const DriveRootsForTest&) = delete;
  DriveRootsForTest& operator=(const DriveRootsForTest&) = delete;
};

// Two songs on E:\, which the window reports as "2 Songs".
const std::string DATABASE =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<VirtualDJ_Database Version=\"8.5\">\n"
    " <Song FilePath=\"E:\\a.mp3\" />\n <Song FilePath=\"E:\\b.mp3\" />\n</VirtualDJ_Database>\n";

TEST(WindowMusicDrives, TheBackupTabNamesTheDrivesAndItsBackupTakesThemUnlessTheBoxIsOff) {
  // Reading the flag keeps its initializer referenced and checks that it ran.
  ASSERT_TRUE(drives_isolated);
  WindowEnv env;
  write_file(env.vdj() / "settings.xml", "<settings/>");
  const fs::path musik = env.temp("MUSIK");
  // The drive root holds VirtualDJ/database.xml, the database the window finds and counts.
  write_file(musik / "VirtualDJ/database.xml", DATABASE);
  const DriveRootsForTest roots(musik);
  env.start();
  auto* line = env.find<QLabel>("music_drives_label");
  ASSERT_TRUE(wait_until([&] { return line->text().contains(QStringLiteral("Songs")); })) << line->text().toStdString();
  // The line shows the root's path, an en dash and the song count from the drive's database.
  EXPECT_EQ(line->text().toStdString(), "Musik-Laufwerke: " + path_text(musik) + " – 2 Songs");
  auto* box = env.find<QCheckBox>("back_up_drives_check");
  // The box is on by default, so the first backup takes the drive.
  EXPECT_TRUE(box->isChecked());

  env.click("start_backup_button");
  ASSERT_TRUE(env.wait_idle());
  const auto backups = list_backup_folders(env.backups());
  ASSERT_EQ(backups.size(), 1u);
  ASSERT_EQ(backups[0].metadata->drives.size(), 1u);
  // The drive record's folder names the subfolder under drives that holds the copied database,
  // byte for byte.
  EXPECT_EQ(read_file(backups[0].folder / "drives" / path_from_utf8(backups[0].metadata->drives[0].folder) /
                      "VirtualDJ/database.xml"),
            DATABASE);

  // Turning the box off is saved to window_settings.json at once, with no further action.
  box->setChecked(false);
  EXPECT_NE(read_file(env.config() / "window_settings.json").find("\"back_up_music_drives\": false"),
            std::string::npos);
}

TEST(WindowMusicDrives, TheRestoreTabListsTheChosenBackupsDrivesWithABoxEach) {
  WindowEnv env;
  write_file(env.vdj() / "settings.xml", "<settings/>");
  const fs::path musik = env.temp("MUSIK");
  write_file(musik / "VirtualDJ/database.xml", DATABASE);
  MusicDriveChoice drives;
  // The backup is made without the window and lists the drive explicitly, while the searched roots
  // still point at NO_DRIVES.
  drives.source = listed_drive_roots({musik});
  ASSERT_TRUE(make_full_backup(env.vdj(), env.backups(), {}, BackupKind::backup, {}, drives).ok);
  const std::string folder = list_backup_folders(env.backups())[0].metadata->drives[0].folder;
  env.start();
  QCheckBox* box = nullptr;
  // The box is found by scanning every check box, since the restore list fills in after the window
  // starts.
  ASSERT_TRUE(wait_until([&] {
    for (QCheckBox* candidate : env.app().findChildren<QCheckBox*>()) {
      if (candidate->objectName().toStdString() == "restore_drive_" + folder) box = candidate;
    }
    return box != nullptr;
  }));
  EXPECT_TRUE(box->isChecked());
  // The box text carries the folder's label, its root at backup time and the song count.
  EXPECT_EQ(box->text().toStdString(), "MUSIK (" + path_text(musik) + ") – 2 Songs");
}

TEST(WindowMusicDrives, TheMigrationTabOffersEachDriveItsNewRoot) {
  WindowEnv env;
  write_file(env.vdj() / "settings.xml", "<settings/>");
  const fs::path before = env.temp("a") / "MUSIK";
  write_file(before / "VirtualDJ/database.xml", DATABASE);
  MusicDriveChoice drives;
  drives.source = listed_drive_roots({before});
  ASSERT_TRUE(make_full_backup(env.vdj(), env.backups(), {}, BackupKind::backup, {}, drives).ok);
  const std::string folder = list_backup_folders(env.backups())[0].metadata->drives[0].folder;
  // On the new computer the same drive is mounted elsewhere.
  const fs::path after = env.temp("b") / "MUSIK";
  fs::create_directories(after.parent_path());
  // The drive's root moves to another parent folder, as a drive mounted elsewhere would.
  fs::rename(before, after);
  const DriveRootsForTest roots(after);
  env.start();
  QLineEdit* rule = nullptr;
  ASSERT_TRUE(wait_until([&] {
    rule = env.app().findChild<QLineEdit*>(QString::fromStdString("drive_rule_" + folder));
    return rule != nullptr;
  }));
  // after / "" ends with a separator, so the proposed rule is the new root written as a folder
  // prefix.
  EXPECT_EQ(rule->text().toStdString(), path_text(after / ""));
  EXPECT_TRUE(rule->isEnabled());
}

// "Pfade anpassen …" on a backup with two drive databases: the home database's folders first,
// then a group per drive; the drive mounted elsewhere now has its rule filled in, the one that is
// gone is off. The migration then writes the moved drive's database onto the drive and names the
// other one.
TEST(WindowMusicDrives, ThePathsDialogGroupsEveryDatabaseAndTheMigrationMovesEachDrive) {
  WindowEnv env;
  write_file(env.vdj() / "settings.xml", "<settings/>");
  // The home database holds one song, giving the home table its single prefix row.
  write_file(env.vdj() / "database.xml",
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<VirtualDJ_Database Version=\"8.5\">\n"
             " <Song FilePath=\"C:\\Users\\DJ\\Music\\h.mp3\" />\n</VirtualDJ_Database>\n");
  const fs::path before = env.temp("a") / "MUSIK";
  // The drive's database holds one song with an absolute path under before/Music, carrying a child
  // element, and one song with the relative path Music/r.mp3.
  const std::string musik_database =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<VirtualDJ_Database Version=\"8.5\">\n <Song FilePath=\"" +
      path_text(before / "Music" / "a.mp3") + "\">\n  <Poi Pos=\"1.5\" Type=\"cue\" />\n </Song>\n" +
      " <Song FilePath=\"Music/r.mp3\" />\n</VirtualDJ_Database>\n";
  write_file(before / "VirtualDJ/database.xml", musik_database);
  // The label GRÜN is built from UTF-8 so the non-ASCII name reaches the file system intact.
  const fs::path green = env.temp("drives") / path_from_utf8("GRÜN");
  write_file(green / "VirtualDJ/database.xml", DATABASE);
  MusicDriveChoice drives;
  drives.source = listed_drive_roots({before, green});
  ASSERT_TRUE(make_full_backup(env.vdj(), env.backups(), {}, BackupKind::backup, {}, drives).ok);
  const std::vector<DriveCopyRecord> records = list_backup_folders(env.backups())[0].metadata->drives;
  ASSERT_EQ(records.size(), 2u);
  // The order of the drive records is not relied on; each folder is picked by its label.
  const std::string musik_folder = records[0].label == "MUSIK" ? records[0].folder : records[1].folder;
  const std::string green_folder = records[0].label == "MUSIK" ? records[1].folder : records[0].folder;
  // The new computer: MUSIK mounted elsewhere, GRÜN not attached.
  const fs::path after = env.temp("b") / "MUSIK";
  fs::create_directories(after.parent_path());
  fs::rename(before, after);
  // GRÜN is moved out of the way and only the moved MUSIK root is searched, so GRÜN counts as not
  // attached.
  fs::rename(green, env.temp("away"));
  const DriveRootsForTest roots(after);
  env.start();
  // Waits for the migration tab's rule of the moved drive, showing the drive search has finished.
  ASSERT_TRUE(wait_until([&] { return env.app().findChild<QLineEdit*>(qt_name("drive_rule_" + musik_folder)); }));

  env.click("database_open");
  app::DatabaseDialog* dialog = env.wait_for_dialog<app::DatabaseDialog>();
  ASSERT_NE(dialog, nullptr);
  EXPECT_NE(dialog->findChild<QLabel*>(QStringLiteral("database_home_title"))->text().toStdString().find("Home-Ordner"),
            std::string::npos);
  auto* home = dialog->findChild<QTableWidget*>(QStringLiteral("database_prefixes"));
  ASSERT_EQ(home->rowCount(), 1);
  EXPECT_EQ(home->item(0, 0)->text().toStdString(), "C:\\Users\\DJ\\Music\\");

  auto* musik = dialog->findChild<QGroupBox*>(qt_name("drive_group_" + musik_folder));
  auto* gone = dialog->findChild<QGroupBox*>(qt_name("drive_group_" + green_folder));
  ASSERT_TRUE(musik && gone);
  // Both group titles keep the root at backup time and show two songs each, the count from each
  // drive's database.
  EXPECT_EQ(musik->title().toStdString(), "MUSIK (" + path_text(before) + ") – 2 Songs");
  EXPECT_EQ(gone->title().toStdString(), "GRÜN (" + path_text(green) + ") – 2 Songs");
  auto* musik_root = musik->findChild<QLineEdit*>(qt_name("drive_root_" + musik_folder));
  EXPECT_EQ(musik_root->text().toStdString(), path_text(after / ""));
  auto* musik_prefixes = musik->findChild<QTableWidget*>(qt_name("drive_prefixes_" + musik_folder));
  // Only a.mp3 has an absolute path, so there is one prefix row with count 1, mapped to
  // after/Music/; the relative Music/r.mp3 is the one song the kept label counts.
  ASSERT_EQ(musik_prefixes->rowCount(), 1);
  EXPECT_EQ(musik_prefixes->item(0, 0)->text().toStdString(), path_text(before / "Music" / ""));
  EXPECT_EQ(musik_prefixes->item(0, 1)->text().toStdString(), "1");
  EXPECT_EQ(musik_prefixes->item(0, 2)->text().toStdString(), path_text(after / "Music" / ""));
  EXPECT_NE(musik->findChild<QLabel*>(QStringLiteral("drive_kept"))->text().toStdString().find("1 Songs ohne"),
            std::string::npos);
  auto* gone_root = gone->findChild<QLineEdit*>(qt_name("drive_root_" + green_folder));
  // The drive that is not attached gets a disabled root with a placeholder, and its prefix row
  // keeps its old path ("bleibt").
  EXPECT_FALSE(gone_root->isEnabled());
  EXPECT_EQ(gone_root->placeholderText().toStdString(), "nicht angeschlossen");
  EXPECT_EQ(gone->findChild<QTableWidget*>()->item(0, 2)->text().toStdString(), "bleibt");

  // A root that is no root blocks the choice until it is one again.
  musik_root->setText(QStringLiteral("Musik"));
  EXPECT_FALSE(dialog->findChild<QPushButton*>(QStringLiteral("database_apply"))->isEnabled());
  musik_root->setText(qt_name(path_text(after / "")));
  ASSERT_TRUE(dialog->findChild<QPushButton*>(QStringLiteral("database_apply"))->isEnabled());
  // Applying copies the drive's root back into the migration tab's rule for that drive.
  dialog->findChild<QPushButton*>(QStringLiteral("database_apply"))->click();
  EXPECT_EQ(env.find<QLineEdit>(("drive_rule_" + musik_folder).c_str())->text().toStdString(), path_text(after / ""));

  env.click("migrate_start");
  ASSERT_TRUE(env.wait_idle());
  // The database travelled with the drive: only its own path changed, every other byte stayed.
  std::string expected = musik_database;
  const std::string old_path = path_text(before / "Music" / "a.mp3");
  // The old path occurs once, so replacing its first occurrence gives the one change the migration
  // may make.
  expected.replace(expected.find(old_path), old_path.size(), path_text(after / "Music" / "a.mp3"));
  EXPECT_EQ(read_file(after / "VirtualDJ/database.xml"), expected);
  // The drive's original database is kept beside it as database.xml.bak, unchanged.
  EXPECT_EQ(read_file(after / "VirtualDJ/database.xml.bak"), musik_database);
  // The unreachable drive is not written but named in the migration log.
  EXPECT_NE(env.pane_text("log_migrate").find("Laufwerk GRÜN nicht erreichbar"), std::string::npos)
      << env.pane_text("log_migrate");
}

}  // namespace
}  // namespace deckhort::test
