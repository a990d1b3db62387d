// The music drives in the window: the backup tab's line and check box, a backup that takes the
// drives, and the restore tab's list of the chosen backup's drives. Every window test searches
// only the drive roots it names: never the machine's own drives.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>

#include "app/app.h"
#include "app/backup_selector.h"
#include "deckhort/backups/backup.h"
#include "deckhort/backups/backup_metadata.h"
#include "deckhort/backups/music_drives.h"
#include "deckhort/base/text.h"
#include "window_env.h"

namespace deckhort::test {
namespace {

namespace fs = std::filesystem;

const std::string NO_DRIVES = "/nonexistent-deckhort-drive-root";
const bool drives_isolated = [] {
  set_environment(std::string(MUSIC_DRIVE_ROOTS_VARIABLE), NO_DRIVES);
  return true;
}();

// Points the window at one drive root of the test for as long as it lives.
class DriveRootsForTest {
 public:
  explicit DriveRootsForTest(const fs::path& root) {
    set_environment(std::string(MUSIC_DRIVE_ROOTS_VARIABLE), path_text(root));
  }
  ~DriveRootsForTest() { set_environment(std::string(MUSIC_DRIVE_ROOTS_VARIABLE), NO_DRIVES); }
  DriveRootsForTest(const DriveRootsForTest&) = delete;
  DriveRootsForTest& operator=(const DriveRootsForTest&) = delete;
};

const std::string DATABASE =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<VirtualDJ_Database Version=\"8.5\">\n"
    " <Song FilePath=\"E:\\a.mp3\" />\n <Song FilePath=\"E:\\b.mp3\" />\n</VirtualDJ_Database>\n";

TEST(WindowMusicDrives, TheBackupTabNamesTheDrivesAndItsBackupTakesThemUnlessTheBoxIsOff) {
  ASSERT_TRUE(drives_isolated);
  WindowEnv env;
  write_file(env.vdj() / "settings.xml", "<settings/>");
  const fs::path musik = env.temp("MUSIK");
  write_file(musik / "VirtualDJ/database.xml", DATABASE);
  const DriveRootsForTest roots(musik);
  env.start();
  auto* line = env.find<QLabel>("music_drives_label");
  ASSERT_TRUE(wait_until([&] { return line->text().contains(QStringLiteral("Songs")); })) << line->text().toStdString();
  EXPECT_EQ(line->text().toStdString(), "Musik-Laufwerke: " + path_text(musik) + " – 2 Songs");
  auto* box = env.find<QCheckBox>("back_up_drives_check");
  EXPECT_TRUE(box->isChecked());

  env.click("start_backup_button");
  ASSERT_TRUE(env.wait_idle());
  const auto backups = list_backup_folders(env.backups());
  ASSERT_EQ(backups.size(), 1u);
  ASSERT_EQ(backups[0].metadata->drives.size(), 1u);
  EXPECT_EQ(read_file(backups[0].folder / "drives" / path_from_utf8(backups[0].metadata->drives[0].folder) /
                      "VirtualDJ/database.xml"),
            DATABASE);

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
  drives.source = listed_drive_roots({musik});
  ASSERT_TRUE(make_full_backup(env.vdj(), env.backups(), {}, BackupKind::backup, {}, drives).ok);
  const std::string folder = list_backup_folders(env.backups())[0].metadata->drives[0].folder;
  env.start();
  QCheckBox* box = nullptr;
  ASSERT_TRUE(wait_until([&] {
    for (QCheckBox* candidate : env.app().findChildren<QCheckBox*>()) {
      if (candidate->objectName().toStdString() == "restore_drive_" + folder) box = candidate;
    }
    return box != nullptr;
  }));
  EXPECT_TRUE(box->isChecked());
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
  fs::rename(before, after);
  const DriveRootsForTest roots(after);
  env.start();
  QLineEdit* rule = nullptr;
  ASSERT_TRUE(wait_until([&] {
    rule = env.app().findChild<QLineEdit*>(QString::fromStdString("drive_rule_" + folder));
    return rule != nullptr;
  }));
  EXPECT_EQ(rule->text().toStdString(), path_text(after / ""));
  EXPECT_TRUE(rule->isEnabled());
}

}  // namespace
}  // namespace deckhort::test
