// Linked and verified backups from the window: the Backup tab's two check boxes, remembered in
// data/config, and what follows them: the backup, the restore's snapshot, the migration's target
// backup and the space check.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTest>

#include "app/app.h"
#include "app/backup_selector.h"
#include "app/storage_info.h"
#include "app/window_context.h"
#include "deckhort/backups/backup_metadata.h"
#include "deckhort/base/text.h"
#include "deckhort/platform/hard_link.h"
#include "deckhort/platform/json_file.h"
#include "window_env.h"

namespace deckhort::test {
namespace {

namespace fs = std::filesystem;

// The object names the tests use to find the two check boxes. With no settings file, the link box
// starts checked and the verify box starts unchecked.
constexpr const char* LINK_BOX = "link_previous_check";
constexpr const char* VERIFY_BOX = "verify_copies_check";

using test::same_file;

// Reads back what the window stored under data/config. The first test compares the whole object,
// so any key the window adds to this file must also appear in the expected JSON there.
ordered_json stored_settings(const WindowEnv& env) { return read_json_file(env.config() / "window_settings.json"); }

// The backup folders of that kind, newest first.
std::vector<BackupFolderInfo> backups_of_kind(const WindowEnv& env, BackupKind kind) {
  // Only folders of the asked kind that carry metadata are kept. A folder whose metadata could not
  // be read is left out, even if its kind matches.
  std::vector<BackupFolderInfo> found;
  for (BackupFolderInfo& info : list_backup_folders(env.backups())) {
    if (info.kind() == kind && info.metadata) found.push_back(std::move(info));
  }
  return found;
}

// Starts one backup with the window's button and waits until the run is idle. A failed ASSERT here
// returns only from this helper, not from the calling test.
void run_backup(WindowEnv& env) {
  // A folder with neither settings.xml nor database.xml is backed up once confirmed.
  if (!fs::exists(env.vdj() / "settings.xml")) env.prompter().answers.push_back(true);
  env.click("start_backup_button");
  ASSERT_TRUE(env.wait_idle());
  const auto errors = env.prompter().of_kind("error");
  // gtest builds the streamed message only when the assertion fails, so errors.front() is reached
  // only when there is at least one error.
  ASSERT_TRUE(errors.empty()) << errors.front().title << ": " << errors.front().text;
}

// A fresh window starts from the defaults and stores each click at once. After that, three
// prepared settings files each decide how the boxes start.
TEST(WindowLinkedBackups, TheCheckBoxesStartFromDataConfigAndAreRememberedThere) {
  {
    WindowEnv env;
    env.start();
    auto* link = env.find<QCheckBox>(LINK_BOX);
    auto* verify = env.find<QCheckBox>(VERIFY_BOX);
    EXPECT_EQ(link->text().toStdString(),
              "Unveränderte Dateien mit dem letzten Backup verknüpfen (spart Platz und Zeit)");
    EXPECT_EQ(verify->text().toStdString(), "Nach dem Kopieren prüfen");
    EXPECT_TRUE(link->isChecked());
    EXPECT_FALSE(verify->isChecked());

    link->click();
    // Each click writes the whole settings object, back_up_music_drives included. So even after
    // the first click the file holds all three keys.
    EXPECT_EQ(stored_settings(env), ordered_json::parse(R"({"link_unchanged_files": false, "verify_copies": false,
                                                            "back_up_music_drives": true})"));
    verify->click();
    EXPECT_EQ(stored_settings(env), ordered_json::parse(R"({"link_unchanged_files": false, "verify_copies": true,
                                                            "back_up_music_drives": true})"));
  }
  struct Case {
    const char* file;
    bool link;
    bool verify;
  };
  // Case 1 has two valid booleans, which are taken as they stand. Case 2 has "yes" where a boolean
  // belongs, and case 3 is text that does not parse. Both of those start with the defaults: link
  // on, verify off.
  for (const Case& c : {Case{R"({"link_unchanged_files": false, "verify_copies": true})", false, true},
                        Case{R"({"verify_copies": "yes"})", true, false}, Case{"{ broken", true, false}}) {
    SCOPED_TRACE(c.file);
    WindowEnv env;
    write_file(env.config() / "window_settings.json", c.file);
    env.start();
    EXPECT_EQ(env.find<QCheckBox>(LINK_BOX)->isChecked(), c.link);
    EXPECT_EQ(env.find<QCheckBox>(VERIFY_BOX)->isChecked(), c.verify);
  }
}

// The folder holds settings.xml and kick.wav. The second backup of the unchanged folder links
// both, which gives "Verlinkt: 2".
TEST(WindowLinkedBackups, ARepeatBackupLinksUnchangedFilesAndTheBoxesChangeWhatTheNextOneDoes) {
  WindowEnv env;
  write_file(env.vdj() / "settings.xml", "<settings/>");
  write_file(env.vdj() / "Sampler" / "kick.wav", std::string(2000, 'k'));
  env.start();
  run_backup(env);
  run_backup(env);
  // The newlines on both sides make the match a whole log line, so a line such as "Verlinkt: 20"
  // would not count.
  EXPECT_NE(env.pane_text("log_backup").find("\nVerlinkt: 2\n"), std::string::npos) << env.pane_text("log_backup");
  auto backups = backups_of_kind(env, BackupKind::backup);
  ASSERT_EQ(backups.size(), 2u);
  // Index 0 is the newest backup. For a linked file, same_file is expected to hold between the two
  // backups' copies.
  EXPECT_TRUE(same_file(backups[0].folder / "VirtualDJ" / "Sampler" / "kick.wav",
                        backups[1].folder / "VirtualDJ" / "Sampler" / "kick.wav"));
  EXPECT_EQ(backups[0].metadata->linked, 2);

  // With linking off and verifying on, the third backup copies both files. It records 0 linked
  // files and keeps one hash for each of the two files.
  env.find<QCheckBox>(LINK_BOX)->click();
  env.find<QCheckBox>(VERIFY_BOX)->click();
  run_backup(env);
  backups = backups_of_kind(env, BackupKind::backup);
  ASSERT_EQ(backups.size(), 3u);
  EXPECT_FALSE(same_file(backups[0].folder / "VirtualDJ" / "Sampler" / "kick.wav",
                         backups[1].folder / "VirtualDJ" / "Sampler" / "kick.wav"));
  EXPECT_EQ(backups[0].metadata->linked, 0);
  EXPECT_EQ(backups[0].metadata->hashes.size(), 2u) << "a verified backup keeps its hashes";
}

TEST(WindowLinkedBackups, TheRestoresSnapshotAndTheMigrationsTargetBackupLinkWhenTheBoxIsOn) {
  WindowEnv env;
  write_file(env.vdj() / "settings.xml", "<settings/>");
  write_file(env.vdj() / "Sampler" / "kick.wav", std::string(2000, 'k'));
  // This older backup holds only Mappers and is the one restored. The backup made through the
  // window below is the newest, and the snapshot and migration target link to it.
  env.make_backup("25-03-14_10-00-00_PC", {"Mappers"});
  env.start();
  run_backup(env);
  const auto made = backups_of_kind(env, BackupKind::backup);
  ASSERT_EQ(made.size(), 1u);
  const fs::path kick = made[0].folder / "VirtualDJ" / "Sampler" / "kick.wav";

  // Both selectors point at the older backup. The restore's confirmation is answered yes.
  env.find<app::BackupSelector>("restore_combo")->set_selection("25-03-14_10-00-00_PC");
  env.find<app::BackupSelector>("backup_combo")->set_selection("25-03-14_10-00-00_PC");
  env.prompter().answers.push_back(true);
  env.click("restore_button");
  ASSERT_TRUE(env.wait_idle());
  const auto snapshots = backups_of_kind(env, BackupKind::restore_snapshot);
  ASSERT_EQ(snapshots.size(), 1u);
  // The live folder has not changed since the newest backup, so the snapshot taken before the
  // restore shares kick.wav with that backup.
  EXPECT_TRUE(same_file(snapshots[0].folder / "VirtualDJ" / "Sampler" / "kick.wav", kick));
  // The restore itself copies out: a restored file is never a backup's file.
  EXPECT_FALSE(same_file(env.vdj() / "Mappers" / "file.txt",
                         env.backups() / "25-03-14_10-00-00_PC" / "VirtualDJ" / "Mappers" / "file.txt"));

  QTest::mouseClick(env.find<QPushButton>("migrate_start"), Qt::LeftButton);
  ASSERT_TRUE(env.wait_idle());
  // The migration also saves its target first, and with the box on that backup links kick.wav as
  // well.
  const auto target_backups = backups_of_kind(env, BackupKind::migration_target_backup);
  ASSERT_EQ(target_backups.size(), 1u);
  EXPECT_TRUE(same_file(target_backups[0].folder / "VirtualDJ" / "Sampler" / "kick.wav", kick));

  // With the link box off, the next restore's snapshot is a copy. unlinked[0] is that new
  // snapshot, the newest of the two.
  env.find<QCheckBox>(LINK_BOX)->click();
  env.prompter().answers.push_back(true);
  env.click("restore_button");
  ASSERT_TRUE(env.wait_idle());
  const auto unlinked = backups_of_kind(env, BackupKind::restore_snapshot);
  ASSERT_EQ(unlinked.size(), 2u);
  EXPECT_FALSE(same_file(unlinked[0].folder / "VirtualDJ" / "Sampler" / "kick.wav", kick));
}

TEST(WindowLinkedBackups, TheSpaceCheckCountsOnlyWhatALinkedBackupWrites) {
  WindowEnv env;
  write_file(env.vdj() / "Sampler" / "kick.wav", std::string(2000, 'k'));
  env.start();
  // The folder has no settings.xml, so run_backup answers the question that comes first.
  run_backup(env);
  write_file(env.vdj() / "new.txt", std::string(300, 'n'));

  // folder_size is 2000 bytes of kick.wav plus 300 of new.txt, giving 2300. kick.wav is unchanged
  // since the backup, so only new.txt's 300 bytes count as bytes to write.
  const app::StorageInfo linked = app::compute_storage_info(env.vdj(), env.app_dir(), env.backups());
  EXPECT_EQ(linked.folder_size, 2300);
  EXPECT_EQ(linked.bytes_to_write, 300);
  // Without a backups root passed, bytes_to_write is expected to test false.
  EXPECT_FALSE(app::compute_storage_info(env.vdj(), env.app_dir()).bytes_to_write);
  // No previous backup of the folder: everything is written.
  EXPECT_FALSE(app::compute_storage_info(env.vdj(), env.app_dir(), env.temp("empty-root")).bytes_to_write);
}

}  // namespace
}  // namespace deckhort::test
