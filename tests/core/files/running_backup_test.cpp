// A backup whose run goes on holds its folder's lock: prune keeps it and a linked backup never
// compares with it, until the run ends, however it ends. And a run that cannot start leaves
// nothing that looks like a backup.

#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "deckhort/backups/backup.h"
#include "deckhort/base/error.h"
#include "deckhort/backups/previous_backup.h"
#include "deckhort/backups/prune.h"
#include "deckhort/platform/run_lock.h"
#include "deckhort/base/text.h"
#include "link_test_util.h"
#include "support/file_system_faults.h"
#include "support/test_support.h"

namespace deckhort {
namespace {

namespace fs = std::filesystem;
using test::make_backup_folder;
using test::TempDir;
using test::write_file;

TEST(RunningBackup, ALockedBackupIsListedAsRunningAndNeverComparedWith) {
  TempDir dir;
  const fs::path root = dir / "backups";
  fs::create_directories(dir / "VirtualDJ");
  const std::string source = path_text(dir / "VirtualDJ");
  const fs::path older = make_backup_folder(root, "25-03-01_10-00-00_pc", source);
  // Its record says complete already, but its run has not let go yet.
  const fs::path running = make_backup_folder(root, "25-03-02_10-00-00_pc", source);
  platform::RunLock lock;
  ASSERT_FALSE(lock.acquire(running / "deckhort-backup.lock"));

  const auto listed = list_backup_folders(root);
  ASSERT_EQ(listed.size(), 2U);
  EXPECT_TRUE(listed[0].running);
  EXPECT_FALSE(listed[1].running);
  EXPECT_EQ(find_previous_backup(root, dir / "VirtualDJ")->backup_dir, older);

  lock = platform::RunLock();
  EXPECT_FALSE(read_backup_folder(running).running);
  EXPECT_EQ(find_previous_backup(root, dir / "VirtualDJ")->backup_dir, running);
}

// A run takes its lock a moment after its folder got its name: a plan made in that moment
// must not delete it.
TEST(RunningBackup, EachDeletionTestsTheLockAgain) {
  TempDir dir;
  const fs::path root = dir / "backups";
  const fs::path late = make_backup_folder(root, "25-03-01_10-00-00_pc", "/home/dj/VirtualDJ", false);
  make_backup_folder(root, "25-03-02_10-00-00_pc", "/home/dj/VirtualDJ");
  const PrunePlan plan = plan_prune(root, {0, 0, 0});
  ASSERT_EQ(plan.remove_count(), 1U);

  platform::RunLock lock;
  ASSERT_FALSE(lock.acquire(late / "deckhort-backup.lock"));
  std::vector<std::string> logs;
  const PruneResult result = apply_prune(plan, [&](const std::string& line) { logs.push_back(line); });
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(logs, std::vector<std::string>{"Nicht gelöscht (läuft gerade): 25-03-01_10-00-00_pc"});
  EXPECT_TRUE(fs::exists(late / "deckhort-backup.json"));
}

#ifndef _WIN32
// A backup made by another process that stops inside the report of its first file, as a run
// busy with a long file does, until the test lets it go on or kills it.
class BackupInAnotherProcess {
 public:
  BackupInAnotherProcess(const fs::path& src, const fs::path& root) {
    int ready[2];
    int go[2];
    if (::pipe(ready) != 0 || ::pipe(go) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(go[1]);
      CopyOptions options;
      options.copy_workers = 0;
      options.progress = [&](std::int64_t, std::int64_t, const std::string&) {
        char byte = 1;
        if (::write(ready[1], &byte, 1) != 1 || ::read(go[0], &byte, 1) < 0) ::_exit(2);
      };
      try {
        make_full_backup(src, root, options);
      } catch (...) {
        ::_exit(1);
      }
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(go[0]);
    go_ = go[1];
    char byte = 0;
    paused_ = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
  }
  ~BackupInAnotherProcess() { kill(); }
  BackupInAnotherProcess(const BackupInAnotherProcess&) = delete;
  BackupInAnotherProcess& operator=(const BackupInAnotherProcess&) = delete;

  bool paused() const { return paused_; }
  void kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    ::close(go_);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int go_ = -1;
  bool paused_ = false;
};

TEST(RunningBackup, PruneKeepsABackupWhoseProcessStillRunsUntilThatProcessDies) {
  TempDir dir;
  const fs::path root = dir / "backups";
  write_file(dir / "VirtualDJ" / "settings.xml", "<settings/>");
  write_file(dir / "VirtualDJ" / "database.xml", "<database/>");
  BackupInAnotherProcess paused(dir / "VirtualDJ", root);
  ASSERT_TRUE(paused.paused());
  const auto listed = list_backup_folders(root);
  ASSERT_EQ(listed.size(), 1U);
  const fs::path running = listed[0].folder;
  EXPECT_TRUE(listed[0].running);

  // A newer backup of the same folder finishes meanwhile.
  const Result newer = make_full_backup(dir / "VirtualDJ", root);
  ASSERT_TRUE(read_backup_folder(*newer.details.backup_dir).complete());

  PrunePlan plan = plan_prune(root, {0, 0, 0});
  ASSERT_EQ(plan.entries.size(), 2U);
  EXPECT_EQ(plan.entries[1].folder, running);
  EXPECT_FALSE(plan.entries[1].remove);
  EXPECT_EQ(plan.entries[1].reason, "läuft gerade");
  EXPECT_TRUE(apply_prune(plan).ok);
  EXPECT_TRUE(fs::exists(running / "deckhort-backup.json"));

  // The system lets go of the lock with the process: what is left is a crashed run's rest.
  paused.kill();
  plan = plan_prune(root, {0, 0, 0});
  EXPECT_TRUE(plan.entries[1].remove);
  EXPECT_EQ(plan.entries[1].reason, "unvollständig");
  EXPECT_TRUE(apply_prune(plan).ok);
  EXPECT_FALSE(fs::exists(running));
}
#endif

#ifdef __linux__
TEST(RunningBackup, AStartOnAFullDiskLeavesNothingThatLooksLikeABackup) {
  TempDir dir;
  write_file(dir / "VirtualDJ" / "settings.xml", "<settings/>");
  const test::FullDisk disk(dir / "disk");
  if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here: " << disk.error();
  disk.fill();
  const fs::path root = dir / "disk" / "backups";

  const Result result = make_full_backup(dir / "VirtualDJ", root);
  EXPECT_FALSE(result.ok) << "the backup started on a full disk";
  EXPECT_TRUE(result.message.starts_with("Backup-Ordner kann nicht angelegt werden: ")) << result.message;

  EXPECT_TRUE(fs::is_empty(root)) << "not even a hidden rest";
  EXPECT_TRUE(list_backup_folders(root).empty());
  EXPECT_FALSE(find_previous_backup(root, dir / "VirtualDJ"));
}
#endif

}  // namespace
}  // namespace deckhort
