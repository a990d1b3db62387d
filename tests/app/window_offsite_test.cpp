// The backup tab's "Backup-Ordner" line and its "Auslagern" group, driven through the real
// widgets against the real restic with a repository in a local folder.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>

#include "app/offsite_access.h"
#include "app/secret_store.h"
#include "app/window_context.h"
#include "deckhort/backups/backup.h"
#include "deckhort/backups/backup_metadata.h"
#include "deckhort/base/text.h"
#include "deckhort/offsite/offsite.h"
#include "support/restic_repositories.h"
#include "window_env.h"

namespace deckhort::test {
namespace {

namespace fs = std::filesystem;

// Every backup folder under root, of any kind and with or without metadata, as plain paths.
std::vector<fs::path> backup_folders(const fs::path& root) {
  std::vector<fs::path> folders;
  for (const BackupFolderInfo& info : list_backup_folders(root)) folders.push_back(info.folder);
  return folders;
}

TEST(WindowBackupFolder, AChosenFolderIsRememberedAndEveryBackupAndListFollowsIt) {
  WindowEnv env;
  write_file(env.vdj() / "settings.xml", "<settings/>");
  env.start();
  auto* label = env.find<QLabel>("backup_folder_label");
  // make_preferred gives the expected path the platform's separators, as the label shows them.
  EXPECT_EQ(path_from_utf8(label->text().toStdString()), fs::path(env.backups()).make_preferred());

  const fs::path drive = env.temp("Platte/Deckhort-Backups");
  fs::create_directories(drive);
  // The prompter answers the next folder chooser with this path, so the click below picks it
  // without a dialog.
  env.prompter().folders.push_back(QString::fromStdString(path_text(drive)));
  env.click("change_backup_folder_button");
  EXPECT_EQ(path_from_utf8(label->text().toStdString()), fs::path(drive).make_preferred());
  env.click("start_backup_button");
  ASSERT_TRUE(env.wait_idle());
  // The backup lands only in the chosen folder and the default folder stays empty. The restore
  // list shows the one backup, and the choice is stored as backups_folder.
  ASSERT_EQ(backup_folders(drive).size(), 1u);
  EXPECT_TRUE(backup_folders(env.backups()).empty());
  EXPECT_EQ(env.find<QComboBox>("restore_combo")->count(), 1);
  EXPECT_EQ(read_json_file(env.config() / "window_settings.json")["backups_folder"], path_text(drive));
}

TEST(WindowBackupFolder, AnUnreachableFolderIsShownAsSuchAndNothingFallsBack) {
  WindowEnv env;
  write_file(env.vdj() / "settings.xml", "<settings/>");
  const fs::path missing = env.temp("nicht angesteckt/Backups");
  // Written as JSON, so a Windows path's backslashes stay what they are.
  write_file(env.config() / "window_settings.json", nlohmann::json{{"backups_folder", path_text(missing)}}.dump());
  // This backup sits in the default folder. It must stay unlisted and untouched while the stored
  // folder is missing, which shows that nothing falls back to the default.
  env.make_backup("2026-01-01_10-00-00_dj", {"Cue"});
  env.start();
  EXPECT_EQ(env.find<QLabel>("backup_folder_label")->text().toStdString(),
            "nicht erreichbar: " + path_text(fs::path(missing).make_preferred()));
  EXPECT_EQ(env.find<QComboBox>("restore_combo")->count(), 0);
  // Starting a backup is expected to show exactly one error box and not to create the missing
  // folder.
  env.click("start_backup_button");
  ASSERT_TRUE(env.wait_idle());
  ASSERT_EQ(env.prompter().of_kind("error").size(), 1u);
  EXPECT_TRUE(env.prompter().of_kind("error")[0].text.starts_with("Backup-Ordner nicht erreichbar: "));
  EXPECT_FALSE(fs::exists(missing));
  EXPECT_EQ(backup_folders(env.backups()).size(), 1u);
}

TEST(WindowOffsite, InitUploadNowAndAfterEachBackupWithThePasswordInTheStoreOnly) {
  if (!restic_program()) GTEST_SKIP() << "restic is not installed";
  WindowEnv env;
  write_file(env.vdj() / "settings.xml", "<settings/>");
  env.start();
  // The in-memory store replaces the context's store after start. The password the window keeps is
  // looked up there from now on.
  auto store = std::make_shared<app::MemorySecretStore>();
  env.context().secrets = store;
  const fs::path repo = env.temp("usb/restic");
  const std::string password = "Sehr geheim 7";
  env.find<QLineEdit>("offsite_repository_entry")->setText(QString::fromStdString(path_text(repo)));
  env.find<QLineEdit>("offsite_password_entry")->setText(QString::fromStdString(password));
  env.click("offsite_init_button");
  // restic runs get 60 seconds, longer than the default wait.
  ASSERT_TRUE(env.wait_idle(60000));
  ASSERT_TRUE(env.prompter().of_kind("error").empty()) << env.prompter().of_kind("error")[0].text;
  // A repository that restic has initialised has a config file at its root.
  EXPECT_TRUE(fs::exists(repo / "config"));
  env.click("offsite_check_button");
  ASSERT_TRUE(env.wait_idle(60000));
  ASSERT_TRUE(env.prompter().of_kind("error").empty()) << env.prompter().of_kind("error")[0].text;
  EXPECT_NE(env.pane_text("log_offsite").find("Repository geprüft, keine Fehler"), std::string::npos);

  // A local backup is made before the upload. The password field is then cleared, so the upload
  // can only succeed with the password from the store.
  env.click("start_backup_button");
  ASSERT_TRUE(env.wait_idle());
  // The password now comes from the store.
  env.find<QLineEdit>("offsite_password_entry")->clear();
  env.click("offsite_upload_button");
  ASSERT_TRUE(env.wait_idle(60000));
  ASSERT_TRUE(env.prompter().of_kind("error").empty()) << env.prompter().of_kind("error")[0].text;
  const std::vector<fs::path> backups = backup_folders(env.backups());
  ASSERT_EQ(backups.size(), 1u);
  // The upload records a snapshot id in the backup's metadata.
  EXPECT_FALSE(read_backup_folder(backups[0]).metadata->offsite_snapshot.empty());
  EXPECT_NE(env.pane_text("log_offsite").find("Ausgelagert: "), std::string::npos) << env.pane_text("log_offsite");

  // With this box checked, the next backup uploads by itself.
  env.find<QCheckBox>("offsite_after_backup_check")->setChecked(true);
  spin_for(1100);  // a backup of the next second gets a folder of its own
  env.click("start_backup_button");
  // find returns the first "Ausgelagert: " and rfind the last. They differ only once the pane
  // holds a second upload line, the one from the automatic upload.
  ASSERT_TRUE(wait_until(
      [&] {
        return env.pane_text("log_offsite").find("Ausgelagert: ") !=
               env.pane_text("log_offsite").rfind("Ausgelagert: ");
      },
      60000));
  ASSERT_TRUE(env.wait_idle(60000));
  // The repository is opened here with the known password, apart from the window. Two snapshots
  // are expected: the upload by hand and the automatic one.
  offsite::Repository repository{path_text(repo), password, {}, {}};
  EXPECT_EQ(offsite::list_snapshots(repository).snapshots.size(), 2u);

  const std::string settings = read_file(env.config() / "window_settings.json");
  EXPECT_NE(settings.find("\"offsite_after_backup\": true"), std::string::npos) << settings;
  // Every regular file under data/ is searched for the password text, so it is stored in none of
  // them.
  for (const fs::path& file : fs::recursive_directory_iterator(env.app_dir() / "data")) {
    if (!fs::is_regular_file(file)) continue;
    EXPECT_EQ(read_file(file).find(password), std::string::npos) << path_text(file);
  }
}

TEST(WindowOffsite, AnUploadedBackupIsListedFetchedCheckedAndRestoredWithASnapshotFirst) {
  if (!restic_program()) GTEST_SKIP() << "restic is not installed";
  WindowEnv env;
  // Version 1 is what the backup saves. The live file is changed to version 2 below, so the
  // restore's effect can be seen.
  write_file(env.vdj() / "settings.xml", "<settings version=\"1\"/>");
  env.start();
  auto store = std::make_shared<app::MemorySecretStore>();
  env.context().secrets = store;
  const fs::path repo = env.temp("restic");
  env.find<QLineEdit>("offsite_repository_entry")->setText(QString::fromStdString(path_text(repo)));
  env.find<QLineEdit>("offsite_password_entry")->setText(QStringLiteral("pw"));
  env.click("offsite_init_button");
  ASSERT_TRUE(env.wait_idle(60000));
  env.click("start_backup_button");
  ASSERT_TRUE(env.wait_idle());
  env.click("offsite_upload_button");
  ASSERT_TRUE(env.wait_idle(60000));
  ASSERT_TRUE(env.prompter().of_kind("error").empty()) << env.prompter().of_kind("error")[0].text;

  write_file(env.vdj() / "settings.xml", "<settings version=\"2\"/>");
  auto* list = env.find<QListWidget>("offsite_snapshot_list");
  env.click("offsite_list_button");
  // The listing runs in the background, so the test waits until the one uploaded snapshot is
  // listed.
  ASSERT_TRUE(wait_until([&] { return list->count() == 1; }, 60000));
  // Named as the local list names the same backup.
  const QString label = list->item(0)->text();
  EXPECT_TRUE(label.startsWith(QStringLiteral("ausgelagert · "))) << label.toStdString();
  EXPECT_TRUE(label.contains(QStringLiteral(" · Vollsicherung · "))) << label.toStdString();
  list->setCurrentRow(0);
  // Every question from here on is answered yes: the fetch and the restore that follows it both
  // confirm.
  env.prompter().default_answer = true;
  env.click("offsite_fetch_button");
  // The fetched copy, then the snapshot the restore makes of the target first.
  ASSERT_TRUE(wait_until([&] { return backup_folders(env.backups()).size() == 3 && env.wait_idle(100); }, 60000));
  ASSERT_TRUE(env.wait_idle(60000));
  ASSERT_TRUE(env.prompter().of_kind("error").empty()) << env.prompter().of_kind("error")[0].text;
  // The restore brought back version 1 of the live file.
  EXPECT_EQ(read_file(env.vdj() / "settings.xml"), "<settings version=\"1\"/>");
  EXPECT_NE(env.pane_text("log_restore").find("Aus dem Repository zurückgeholt und geprüft"), std::string::npos)
      << env.pane_text("log_restore");
}

// The key pair of an S3 address goes to restic and the credential store, never into data/; a
// server that does not answer is named as such.
TEST(WindowOffsite, S3KeysAreKeptInTheStoreAndAnUnansweredServerIsReported) {
  if (!restic_program()) GTEST_SKIP() << "restic is not installed";
  WindowEnv env;
  env.start();
  auto store = std::make_shared<app::MemorySecretStore>();
  env.context().secrets = store;
  // free_loopback_port supplies a port, so the S3 address is one where the test expects no server
  // to answer.
  const std::string location = "s3:http://127.0.0.1:" + std::to_string(free_loopback_port()) + "/deckhort";
  env.find<QLineEdit>("offsite_repository_entry")->setText(QString::fromStdString(location));
  env.find<QLineEdit>("offsite_password_entry")->setText(QStringLiteral("pw-s3"));
  env.find<QLineEdit>("offsite_s3_key_id_entry")->setText(QStringLiteral("KEYID-0815"));
  env.find<QLineEdit>("offsite_s3_secret_entry")->setText(QStringLiteral("SECRET-4711"));
  env.click("offsite_init_button");
  ASSERT_TRUE(env.wait_idle(60000));
  ASSERT_EQ(env.prompter().of_kind("error").size(), 1u);
  // The error text starts with the address the user entered.
  EXPECT_TRUE(env.prompter().of_kind("error")[0].text.starts_with("Repository nicht erreichbar: " + location))
      << env.prompter().of_kind("error")[0].text;
  std::optional<QString> kept;
  // The store is read under the key derived from the location. The secret key is expected there
  // even though the init failed.
  store->read(app::s3_secret_secret_key(location), [&](std::optional<QString> secret, QString) { kept = secret; });
  EXPECT_EQ(kept, QStringLiteral("SECRET-4711"));
  // Neither the S3 secret nor the repository password may appear in any file under data/.
  for (const fs::path& file : fs::recursive_directory_iterator(env.app_dir() / "data")) {
    if (!fs::is_regular_file(file)) continue;
    const std::string text = read_file(file);
    EXPECT_EQ(text.find("SECRET-4711"), std::string::npos) << path_text(file);
    EXPECT_EQ(text.find("pw-s3"), std::string::npos) << path_text(file);
  }
}

TEST(WindowOffsite, ThePruneDialogShowsAndAppliesTheKeepRulesToTheRepository) {
  if (!restic_program()) GTEST_SKIP() << "restic is not installed";
  WindowEnv env;
  const fs::path repo = env.temp("restic");
  // The repository is set up outside the window. Three uploads of the one local backup give three
  // snapshots.
  offsite::Repository repository{path_text(repo), "pw", {}, {}};
  ASSERT_TRUE(offsite::init_repository(repository).ok);
  write_file(env.vdj() / "settings.xml", "<settings/>");
  const Result made = make_full_backup(env.vdj(), env.backups());
  ASSERT_TRUE(made.ok) << made.message;
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(offsite::upload_backup(repository, path_from_utf8(*made.details.backup_dir)).result.ok);
  // The settings file names the repository, so the window starts with it. The password is written
  // to the store under the repository's key.
  write_file(env.config() / "window_settings.json", nlohmann::json{{"offsite_repository", path_text(repo)}}.dump());
  env.start();
  auto store = std::make_shared<app::MemorySecretStore>();
  store->write(app::repository_secret_key(path_text(repo)), QStringLiteral("pw"), [](const QString&) {});
  env.context().secrets = store;

  env.click("prune_open");
  env.find<QSpinBox>("prune_keep_daily")->setValue(0);
  env.find<QSpinBox>("prune_keep_weekly")->setValue(0);
  // Daily 0, weekly 0 and last 1 keep a single snapshot out of three. The summary is awaited until
  // it reads "2 von 3", and the check below shows nothing was removed by that.
  env.find<QSpinBox>("prune_keep_last")->setValue(1);
  auto* summary = env.find<QLabel>("prune_offsite_summary");
  ASSERT_TRUE(wait_until([&] { return summary->text().contains(QStringLiteral("2 von 3")); }, 60000))
      << summary->text().toStdString();
  EXPECT_EQ(offsite::list_snapshots(repository).snapshots.size(), 3u);
  // The forget is confirmed with yes. The info box that follows marks that the run has ended.
  env.prompter().answers.push_back(true);
  env.click("prune_offsite_forget");
  ASSERT_TRUE(wait_until([&] { return !env.prompter().of_kind("info").empty(); }, 60000));
  // One snapshot remains and the repository still checks clean by restic's check. The local backup
  // folder is left alone.
  EXPECT_EQ(offsite::list_snapshots(repository).snapshots.size(), 1u);
  EXPECT_TRUE(offsite::check_repository(repository).ok);
  EXPECT_EQ(backup_folders(env.backups()).size(), 1u);
}

}  // namespace
}  // namespace deckhort::test
