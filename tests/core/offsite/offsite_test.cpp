// Off-site copies against the real restic: a repository in a local folder and one served over
// REST on loopback by rclone, and the failures a DJ meets (wrong password, server down, full
// disk, a stop mid-upload, a damaged pack), each with a German text and nothing local lost.

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "../files/drive_test_util.h"
#include "deckhort/backups/backup.h"
#include "deckhort/backups/backup_metadata.h"
#include "deckhort/base/text.h"
#include "deckhort/offsite/offsite.h"
#include "deckhort/offsite/restic_runner.h"
#include "deckhort/platform/paths.h"
#include "support/restic_repositories.h"
#include "support/test_support.h"

namespace deckhort::offsite {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;

class OffsiteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::restic_program()) GTEST_SKIP() << "restic is not installed";
    write_file(dir_ / "vdj/settings.xml", "<settings/>");
    write_file(dir_.path() / path_from_utf8("vdj/Cue Punkte/Tänze ü.txt"), "cue 1");
    write_file(dir_ / "vdj/database.xml", std::string(20000, 'd'));
    repository_.location = path_text(dir_ / "repo");
    repository_.password = "geheim ö";
  }

  fs::path make_backup() {
    const Result made = make_full_backup(dir_ / "vdj", dir_ / "backups");
    EXPECT_TRUE(made.ok) << made.message;
    return path_from_utf8(*made.details.backup_dir);
  }

  void init(const Repository& repository) {
    const Result made = init_repository(repository);
    ASSERT_TRUE(made.ok) << made.message;
  }

  TempDir dir_;
  Repository repository_;
};

// Upload, list, restore and forget, with the record naming the snapshot and the restored
// folder a complete backup of the same files.
void round_trip(const Repository& repository, const fs::path& backup, const fs::path& restore_root) {
  const UploadResult upload = upload_backup(repository, backup);
  ASSERT_TRUE(upload.result.ok) << upload.result.message;
  EXPECT_EQ(read_backup_folder(backup).metadata->offsite_snapshot, upload.snapshot_id);

  const SnapshotList list = list_snapshots(repository);
  ASSERT_TRUE(list.ok) << list.message;
  ASSERT_EQ(list.snapshots.size(), 1u);
  const OffsiteSnapshot& snapshot = list.snapshots.front();
  EXPECT_TRUE(snapshot.id.starts_with(upload.snapshot_id));
  EXPECT_EQ(snapshot.backup_name, path_text(backup.filename()));
  EXPECT_EQ(snapshot.kind, "backup");
  EXPECT_EQ(snapshot.host, read_backup_folder(backup).metadata->host);
  EXPECT_EQ(snapshot.bytes, read_backup_folder(backup).metadata->bytes);
  EXPECT_TRUE(path_text(backup.filename()).starts_with(snapshot.stamp));

  const Result restored = restore_snapshot(repository, snapshot.short_id, restore_root);
  ASSERT_TRUE(restored.ok) << restored.message;
  const fs::path made = path_from_utf8(*restored.details.backup_dir);
  EXPECT_EQ(made, restore_root / backup.filename());
  EXPECT_TRUE(read_backup_folder(made).complete());
  EXPECT_EQ(read_file(made / path_from_utf8("VirtualDJ/Cue Punkte/Tänze ü.txt")), "cue 1");
  for (const auto& entry : fs::directory_iterator(restore_root)) {
    EXPECT_FALSE(path_text(entry.path().filename()).starts_with(".")) << "left behind: " << path_text(entry.path());
  }
}

TEST_F(OffsiteTest, LocalRepositoryRoundTripAndRestoreBesideTheOriginal) {
  init(repository_);
  const fs::path backup = make_backup();
  round_trip(repository_, backup, dir_ / "elsewhere");
  // Restored beside the original, the copy takes the next free name and the original stays.
  const Result again =
      restore_snapshot(repository_, list_snapshots(repository_).snapshots.front().id, dir_ / "backups");
  ASSERT_TRUE(again.ok) << again.message;
  EXPECT_EQ(path_from_utf8(*again.details.backup_dir).filename(), path_from_utf8(path_text(backup.filename()) + "_2"));
  EXPECT_TRUE(read_backup_folder(backup).complete());
}

// A backup holds the music drives' databases beside the home folder, and its record counts
// them together: a restored snapshot has them back and passes its check, hashes included.
TEST_F(OffsiteTest, BackupWithMusicDriveDatabasesComesBackWhole) {
  init(repository_);
  write_file(dir_ / "E/VirtualDJ/database.xml", std::string(30000, 's'));
  const auto attached = std::make_shared<std::map<fs::path, platform::DriveRoot>>();
  (*attached)[dir_ / "E"] = platform::DriveRoot{dir_ / "E", "E:", "MÜSIK", "1A2B-3C4D"};
  BackupLinking verified;
  verified.verify = true;
  const Result made = make_full_backup(dir_ / "vdj", dir_ / "backups", {}, BackupKind::backup, verified,
                                       test::attached_drives_choice(attached));
  ASSERT_TRUE(made.ok) << made.message;
  const fs::path backup = path_from_utf8(*made.details.backup_dir);
  ASSERT_FALSE(read_backup_folder(backup).metadata->drives.empty());

  const UploadResult upload = upload_backup(repository_, backup);
  ASSERT_TRUE(upload.result.ok) << upload.result.message;
  const Result restored = restore_snapshot(repository_, upload.snapshot_id, dir_ / "restored");
  ASSERT_TRUE(restored.ok) << restored.message;
  const fs::path back = path_from_utf8(*restored.details.backup_dir);
  EXPECT_EQ(read_file(back / path_from_utf8("drives/MÜSIK_1A2B-3C4D/VirtualDJ/database.xml")), std::string(30000, 's'));
}

TEST_F(OffsiteTest, RestRepositoryServedByRcloneRoundTrip) {
  if (!test::rclone_program()) GTEST_SKIP() << "rclone is not installed";
  test::RestServer server(dir_ / "served");
  ASSERT_TRUE(server.running());
  Repository rest = repository_;
  rest.location = server.location();
  init(rest);
  round_trip(rest, make_backup(), dir_ / "restored");
}

TEST_F(OffsiteTest, ForgetKeepsTheNewestByTheRulesAndADryRunRemovesNothing) {
  init(repository_);
  const fs::path backup = make_backup();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(upload_backup(repository_, backup).result.ok);
  // Dry runs only read: one beside another (the window starts one per change of the rules)
  // never finds the repository locked.
  ForgetResult beside;
  std::thread other([&] { beside = forget_snapshots(repository_, {.keep_last = 1}, false); });
  const ForgetResult dry = forget_snapshots(repository_, {.keep_last = 1}, false);
  other.join();
  ASSERT_TRUE(dry.ok) << dry.message;
  EXPECT_TRUE(beside.ok) << beside.message;
  EXPECT_EQ(dry.kept.size(), 1u);
  EXPECT_EQ(dry.removed.size(), 2u);
  EXPECT_EQ(list_snapshots(repository_).snapshots.size(), 3u);
  const ForgetResult applied = forget_snapshots(repository_, {.keep_last = 1}, true);
  ASSERT_TRUE(applied.ok) << applied.message;
  EXPECT_EQ(list_snapshots(repository_).snapshots.size(), 1u);
  EXPECT_TRUE(check_repository(repository_, 100.0).ok);
  EXPECT_FALSE(forget_snapshots(repository_, {}, true).ok);
}

TEST_F(OffsiteTest, IncompleteRunningOrUnrecordedBackupsAreRefused) {
  init(repository_);
  const fs::path backup = make_backup();
  BackupMetadata record = *read_backup_folder(backup).metadata;
  record.complete = false;
  write_backup_metadata(backup, record);
  UploadResult upload = upload_backup(repository_, backup);
  EXPECT_FALSE(upload.result.ok);
  EXPECT_NE(upload.result.message.find("unvollständig"), std::string::npos) << upload.result.message;
  fs::remove(backup / BACKUP_METADATA_FILE);
  EXPECT_FALSE(upload_backup(repository_, backup).result.ok);
  EXPECT_FALSE(upload_backup(repository_, dir_ / "nowhere").result.ok);
  EXPECT_TRUE(list_snapshots(repository_).snapshots.empty());
}

TEST_F(OffsiteTest, WrongPasswordMissingRepositoryAndUnreachableServerAreToldApart) {
  init(repository_);
  const fs::path backup = make_backup();
  const std::string record_before = read_file(backup / BACKUP_METADATA_FILE);

  Repository wrong = repository_;
  wrong.password = "falsch";
  Repository missing = repository_;
  missing.location = path_text(dir_ / "kein-repo");
  Repository unreachable = repository_;
  unreachable.location = "rest:http://127.0.0.1:" + std::to_string(test::free_loopback_port()) + "/";
  Repository no_program = repository_;
  no_program.restic = dir_ / "restic-fehlt";
  const struct {
    const Repository& repository;
    const char* expected;
  } cases[] = {
      {wrong, "Falsches Passwort für das Repository"},
      {missing, "Kein restic-Repository unter"},
      {unreachable, "Repository nicht erreichbar: rest:http://127.0.0.1:"},
      {no_program, "restic wurde nicht gefunden"},
  };
  for (const auto& c : cases) {
    const UploadResult upload = upload_backup(c.repository, backup);
    EXPECT_FALSE(upload.result.ok);
    EXPECT_TRUE(upload.result.message.starts_with(c.expected)) << upload.result.message;
    const SnapshotList list = list_snapshots(c.repository);
    EXPECT_FALSE(list.ok);
    EXPECT_TRUE(list.message.starts_with(c.expected)) << list.message;
  }
  EXPECT_EQ(read_file(backup / BACKUP_METADATA_FILE), record_before);
  EXPECT_FALSE(init_repository(repository_).ok);
}

TEST_F(OffsiteTest, FullDiskUnderTheRepositoryLosesNothingLocal) {
  test::SmallDisk disk(dir_ / "small", 1024 * 1024);
  if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
  Repository full = repository_;
  full.location = path_text(dir_ / "small/repo");
  init(full);
  test::write_random_file(dir_ / "vdj/Samples/big.wav", 4 * 1024 * 1024, 1);
  const fs::path backup = make_backup();
  const UploadResult upload = upload_backup(full, backup);
  EXPECT_FALSE(upload.result.ok);
  EXPECT_TRUE(upload.result.message.starts_with("Kein Platz mehr unter dem Repository")) << upload.result.message;
  EXPECT_TRUE(read_backup_folder(backup).complete());
  EXPECT_TRUE(read_backup_folder(backup).metadata->offsite_snapshot.empty());
  EXPECT_EQ(fs::file_size(backup / "VirtualDJ/Samples/big.wav"), 4u * 1024 * 1024);
}

TEST_F(OffsiteTest, StopMidUploadLeavesAConsistentRepositoryAndTheNextUploadWorks) {
  init(repository_);
  test::write_random_file(dir_ / "vdj/Samples/big.wav", 64 * 1024 * 1024, 2);
  const fs::path backup = make_backup();
  std::atomic<bool> stop{false};
  OffsiteOptions options;
  options.stop_requested = &stop;
  // restic reports its first status as it starts, long before 64 MB are stored.
  options.progress = [&](const UploadProgress&) { stop = true; };
  const UploadResult stopped = upload_backup(repository_, backup, options);
  EXPECT_FALSE(stopped.result.ok);
  EXPECT_TRUE(stopped.result.details.stopped.value_or(false)) << stopped.result.message;
  EXPECT_TRUE(stopped.result.message.starts_with("Abgebrochen")) << stopped.result.message;
  EXPECT_TRUE(list_snapshots(repository_).snapshots.empty());
  const Result checked = check_repository(repository_);
  EXPECT_TRUE(checked.ok) << checked.message;

  const UploadResult next = upload_backup(repository_, backup);
  ASSERT_TRUE(next.result.ok) << next.result.message;
  const Result restored = restore_snapshot(repository_, next.snapshot_id, dir_ / "restored");
  ASSERT_TRUE(restored.ok) << restored.message;
  EXPECT_EQ(fs::file_size(path_from_utf8(*restored.details.backup_dir) / "VirtualDJ/Samples/big.wav"),
            64u * 1024 * 1024);
}

// A restic ended without its cleanup (on Windows every stopped one) leaves its lock behind: the
// next run has it removed and goes on, while the lock of a restic still running stays.
TEST_F(OffsiteTest, ALockOfAResticThatIsGoneIsRemovedAndOneStillRunningIsKept) {
  init(repository_);
  test::WaitingRestic other(*test::restic_program(), dir_ / "repo", *repository_.password);
  if (!other.holds_lock()) GTEST_SKIP() << "no restic can be left waiting here";
  const Result refused = check_repository(repository_);
  EXPECT_FALSE(refused.ok);
  EXPECT_TRUE(refused.message.starts_with("Repository gesperrt")) << refused.message;
  EXPECT_FALSE(fs::is_empty(dir_ / "repo/locks"));

  other.kill();
  const Result checked = check_repository(repository_);
  EXPECT_TRUE(checked.ok) << checked.message;
  EXPECT_TRUE(fs::is_empty(dir_ / "repo/locks"));
  EXPECT_TRUE(upload_backup(repository_, make_backup()).result.ok);
}

// restic.exe as the zip ships it: Windows' build reports itself as such.
TEST_F(OffsiteTest, TheResticFoundBesideTheProgramOrOnPathTellsItsVersion) {
  const ResticRun run = run_restic(repository_, {"version"});
  ASSERT_TRUE(run.ok()) << run.error_output;
  ASSERT_FALSE(run.text_lines.empty());
  EXPECT_TRUE(run.text_lines.front().starts_with("restic 0.")) << run.text_lines.front();
  const std::string system = is_windows() ? "windows/amd64" : "linux/";
  EXPECT_NE(run.text_lines.front().find(system), std::string::npos) << run.text_lines.front();
}

TEST_F(OffsiteTest, DamagedPackIsReportedByTheCheckAndTheRestoreMakesNoFolder) {
  init(repository_);
  test::write_random_file(dir_ / "vdj/Samples/loop.wav", 256 * 1024, 3);
  const fs::path backup = make_backup();
  const UploadResult upload = upload_backup(repository_, backup);
  ASSERT_TRUE(upload.result.ok) << upload.result.message;
  // The largest pack holds the sample: a byte in its middle is flipped.
  fs::path largest;
  for (const auto& entry : fs::recursive_directory_iterator(dir_ / "repo/data")) {
    if (entry.is_regular_file() && (largest.empty() || entry.file_size() > fs::file_size(largest)))
      largest = entry.path();
  }
  ASSERT_FALSE(largest.empty());
  fs::permissions(largest, fs::perms::owner_write, fs::perm_options::add);
  {
    std::fstream pack(largest, std::ios::in | std::ios::out | std::ios::binary);
    pack.seekp(static_cast<std::streamoff>(fs::file_size(largest) / 2));
    pack.put('\x5a');
    pack.seekp(static_cast<std::streamoff>(fs::file_size(largest) / 2 + 1));
    pack.put('\xa5');
  }
  const Result checked = check_repository(repository_, 100.0);
  EXPECT_FALSE(checked.ok);
  EXPECT_TRUE(checked.message.starts_with("Das Repository ist beschädigt")) << checked.message;
  const Result restored = restore_snapshot(repository_, upload.snapshot_id, dir_ / "restored");
  EXPECT_FALSE(restored.ok);
  if (fs::exists(dir_ / "restored")) {
    EXPECT_TRUE(fs::is_empty(dir_ / "restored"));
  }
  EXPECT_TRUE(read_backup_folder(backup).complete());
}

TEST(ResticProblemTest, MessagesOfRestic014AndExitStatusesOfLaterVersions) {
  const struct {
    int exit_code;
    const char* error_output;
    ResticProblem expected;
  } cases[] = {
      {0, "", ResticProblem::none},
      {1, "Fatal: wrong password or no key found\n", ResticProblem::wrong_password},
      {12, "", ResticProblem::wrong_password},
      {1, "Fatal: an empty password is not a password\n", ResticProblem::no_password},
      {1,
       "Fatal: unable to open config file: stat /r/config: no such file or directory\nIs there a repository at the "
       "following location?\n/r\n",
       ResticProblem::repository_missing},
      {10, "", ResticProblem::repository_missing},
      {1, "Fatal: unable to open config file: <config/> does not exist\n", ResticProblem::repository_missing},
      {1,
       "Fatal: unable to open config file: Head \"http://127.0.0.1:1/config\": dial tcp 127.0.0.1:1: connect: "
       "connection refused\nIs there a repository at the following location?\n",
       ResticProblem::unreachable},
      {1, "Fatal: create key in repository at /r failed: repository master key and config already initialized\n",
       ResticProblem::repository_exists},
      {1, "unable to create lock in backend: repository is already locked by PID 7 on dj by root\n",
       ResticProblem::locked},
      {11, "", ResticProblem::locked},
      {1, "Save(<data/1234>) returned error: write /r/data/12/1234: no space left on device\n",
       ResticProblem::disk_full},
      {1, "error for tree 1234:\n  pack 5678 does not exist\nFatal: repository contains errors\n",
       ResticProblem::damaged},
      {3, "Warning: at least one source file could not be read\n", ResticProblem::incomplete},
      {130, "", ResticProblem::stopped},
      {1, "something new\n", ResticProblem::other},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(classify_restic_failure(c.exit_code, false, c.error_output), c.expected) << c.error_output;
  }
  EXPECT_EQ(classify_restic_failure(1, true, "Fatal: wrong password or no key found"), ResticProblem::stopped);
}

TEST(ResticProblemTest, PasswordsInAddressesAreNeverShown) {
  EXPECT_EQ(shown_location("rest:https://dj:geheim@backup.example:8000/dj/"),
            "rest:https://dj:***@backup.example:8000/dj/");
  EXPECT_EQ(shown_location("rest:https://backup.example/a@b/"), "rest:https://backup.example/a@b/");
  EXPECT_EQ(shown_location("sftp:dj@host:/srv/restic"), "sftp:dj@host:/srv/restic");
  EXPECT_EQ(shown_location("/media/dj/Platte/restic"), "/media/dj/Platte/restic");
  const std::string text =
      restic_problem_text(ResticProblem::wrong_password, shown_location("rest:https://dj:geheim@host/"), 1, "");
  EXPECT_EQ(text.find("geheim"), std::string::npos) << text;
}

}  // namespace
}  // namespace deckhort::offsite
