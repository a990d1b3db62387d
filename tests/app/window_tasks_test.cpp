// The window's background tasks: only the newest result is shown, a closed dialog receives
// nothing, closing the window stops a walk instead of waiting for it, and two jobs never work
// on one folder that one of them writes into.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <QDialog>
#include <QLabel>

#include "app/app.h"
#include "app/backup_tab.h"
#include "app/folder_claims.h"
#include "app/job_runner.h"
#include "app/latest_task.h"
#include "app/observable_text.h"
#include "app/qt_text.h"
#include "app/storage_info.h"
#include "app/window_context.h"
#include "deckhort/base/size_text.h"
#include "deckhort/base/text.h"
#include "deckhort/copy/folder_size.h"
#include "window_env.h"

namespace deckhort::test {
namespace {

namespace fs = std::filesystem;
using app::FolderUse;
using app::qt_text;

// A door a worker waits at until the test opens it.
class Gate {
 public:
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    opened_.notify_all();
  }
  void wait() {
    std::unique_lock lock(mutex_);
    opened_.wait(lock, [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

// Waits for the stop flag; gives up after a minute, far longer than any stop takes.
bool wait_for_stop(const std::atomic<bool>* stop) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (std::chrono::steady_clock::now() < deadline) {
    if (stop != nullptr && stop->load()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

std::string label_text(WindowEnv& env, const char* name) { return env.find<QLabel>(name)->text().toStdString(); }

TEST(WindowTasks, AResultThatCameLateIsDroppedAndTheNewestStays) {
  WindowEnv env;
  const fs::path other = env.temp("other/VirtualDJ");
  fs::create_directories(other);
  Gate first_may_end;
  std::atomic<bool> first_ended{false};
  // The first walk (of the folder found at start) ends only after the second has been shown,
  // and it ignores its stop flag as a slow system call would.
  env.measure_storage = [&, found = env.vdj()](const std::optional<fs::path>& folder, const fs::path&,
                                               const std::optional<fs::path>&, const std::atomic<bool>*) {
    app::StorageInfo info;
    if (folder == found) {
      first_may_end.wait();
      info.folder_size = 1111;
      first_ended = true;
    } else {
      info.folder_size = 2222;
    }
    info.free_space = 1 << 30;
    return info;
  };
  env.start();
  env.context().vdj_folder_var->set(qt_text(path_text(other)));
  env.find<app::BackupTab>("tab_backup")->_update_storage_info_async();
  const std::string newest = format_bytes(2222);
  ASSERT_TRUE(wait_until([&] { return label_text(env, "vdj_size_label") == newest; }));

  first_may_end.open();
  ASSERT_TRUE(wait_until([&] { return first_ended.load(); }));
  ASSERT_TRUE(env.wait_idle());
  spin_for(50);
  EXPECT_EQ(label_text(env, "vdj_size_label"), newest);
}

TEST(WindowTasks, ClosingTheWindowStopsAWalkInsteadOfWaitingForIt) {
  std::atomic<bool> walking{false};
  std::atomic<bool> stopped{false};
  {
    WindowEnv env;
    env.measure_storage = [&](const std::optional<fs::path>&, const fs::path&, const std::optional<fs::path>&,
                              const std::atomic<bool>* stop) {
      walking = true;
      stopped = wait_for_stop(stop);
      return app::StorageInfo{};
    };
    env.start();
    ASSERT_TRUE(wait_until([&] { return walking.load(); }));
    env.close_window();
  }
  EXPECT_TRUE(stopped) << "the window waited for the walk to end by itself";
}

TEST(WindowTasks, TheRealWalkEndsAtAStopAndGivesNoFigures) {
  WindowEnv env;
  for (int i = 0; i < 50; ++i) write_file(env.vdj() / ("d" + std::to_string(i)) / "f.bin", std::string(100, 'x'));
  EXPECT_EQ(app::compute_storage_info(env.vdj(), env.app_dir()).folder_size, 5000);
  const std::atomic<bool> stop{true};
  const app::StorageInfo stopped = app::compute_storage_info(env.vdj(), env.app_dir(), env.backups(), &stop);
  EXPECT_FALSE(stopped.folder_size);
  EXPECT_FALSE(stopped.bytes_to_write);
  EXPECT_EQ(get_folder_size(env.vdj(), &stop), 0);
}

TEST(WindowTasks, AClosedDialogGetsNoResultAndItsWalkIsAskedToStop) {
  WindowEnv env;
  env.start();
  Gate may_end;
  std::atomic<bool> saw_stop{false};
  std::atomic<bool> ended{false};
  bool delivered = false;
  auto* dialog = new QDialog(&env.app());
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  auto* task = new app::LatestTask(
      env.context().jobs(), 0, [] {}, dialog);
  task->run(
      [&](const std::atomic<bool>& stop) {
        may_end.wait();
        saw_stop = stop.load();
        ended = true;
        return 42;
      },
      [&](int) { delivered = true; });
  dialog->show();
  dialog->close();
  ASSERT_TRUE(wait_until([&] { return env.app().findChildren<QDialog*>().isEmpty(); }));

  may_end.open();
  ASSERT_TRUE(wait_until([&] { return ended.load(); }));
  ASSERT_TRUE(env.wait_idle());
  spin_for(50);
  EXPECT_TRUE(saw_stop);
  EXPECT_FALSE(delivered);
}

TEST(WindowTasks, ARequestWaitsForTheInputToRestAndARunCancelsIt) {
  WindowEnv env;
  env.start();
  QObject owner;
  int due = 0;
  app::LatestTask task(
      env.context().jobs(), 20, [&] { ++due; }, &owner);
  for (int i = 0; i < 5; ++i) task.request();
  EXPECT_TRUE(task.waiting());
  ASSERT_TRUE(wait_until([&] { return due > 0; }));
  spin_for(60);
  EXPECT_EQ(due, 1);

  std::optional<int> shown;
  task.request();
  task.run([](const std::atomic<bool>&) { return 7; }, [&](int value) { shown = value; });
  EXPECT_FALSE(task.waiting());
  ASSERT_TRUE(wait_until([&] { return shown.has_value(); }));
  EXPECT_EQ(shown, 7);
  EXPECT_EQ(due, 1);
}

// Folders as the claims see them: the same folder by any path, a folder inside another.
TEST(FolderClaims, CollideOnlyWhereOneWritesIntoTheSameFolder) {
  TempDir dir;
  const fs::path vdj = dir / "home/VirtualDJ";
  const fs::path other = dir / "home/Other";
  fs::create_directories(vdj / "Sampler");
  fs::create_directories(other);
  // Wine makes no links: there the row through a link is left out.
  std::error_code no_link;
  fs::create_directory_symlink(vdj, dir / "link", no_link);
  struct Case {
    const char* name;
    fs::path held;
    FolderUse held_use;
    fs::path wanted;
    FolderUse wanted_use;
    bool collides;
  };
  const Case cases[] = {
      {"two readers", vdj, FolderUse::reads, vdj, FolderUse::reads, false},
      {"a writer beside a reader", vdj, FolderUse::reads, vdj, FolderUse::writes, true},
      {"two writers", vdj, FolderUse::writes, vdj, FolderUse::writes, true},
      {"through a link", vdj, FolderUse::reads, dir / "link", FolderUse::writes, true},
      {"spelled with ..", vdj, FolderUse::writes, dir / "home/Other/../VirtualDJ", FolderUse::reads, true},
      {"a folder inside", vdj, FolderUse::writes, vdj / "Sampler", FolderUse::reads, true},
      {"the folder around", vdj / "Sampler", FolderUse::reads, vdj, FolderUse::writes, true},
      {"another folder", vdj, FolderUse::writes, other, FolderUse::writes, false},
      {"a folder yet to come", dir / "new/VirtualDJ", FolderUse::writes, dir / "new/VirtualDJ", FolderUse::writes,
       true},
  };
  for (const Case& c : cases) {
    if (no_link && c.wanted == dir / "link") continue;
    app::FolderClaims claims;
    ASSERT_FALSE(claims.take(1, {{c.held, c.held_use}})) << c.name;
    const auto busy = claims.take(2, {{c.wanted, c.wanted_use}});
    EXPECT_EQ(busy.has_value(), c.collides) << c.name;
    if (busy) {
      EXPECT_EQ(*busy, c.held) << c.name;
    }
    claims.release(1);
    claims.release(2);
    EXPECT_FALSE(claims.take(3, {{c.wanted, c.wanted_use}})) << c.name << ": free again once released";
  }
}

TEST(FolderClaims, ABindMountIsTheSameFolder) {
  TempDir dir;
  const fs::path vdj = dir / "VirtualDJ";
  const fs::path mounted = dir / "mounted";
  fs::create_directories(vdj);
  fs::create_directories(mounted);
  if (std::system(("mount --bind '" + vdj.string() + "' '" + mounted.string() + "' 2>/dev/null").c_str()) != 0) {
    GTEST_SKIP() << "no bind mount on this machine";
  }
  app::FolderClaims claims;
  ASSERT_FALSE(claims.take(1, {{vdj, FolderUse::reads}}));
  const auto busy = claims.take(2, {{mounted, FolderUse::writes}});
  std::system(("umount '" + mounted.string() + "'").c_str());
  EXPECT_TRUE(busy);
}

TEST(WindowTasks, ARestoreIntoTheFolderABackupReadsIsRefusedAndOneElsewhereRuns) {
  WindowEnv env;
  env.fill_vdj_for_a_long_job();
  // Both targets look like VirtualDJ folders: no question comes before a job.
  write_file(env.vdj() / "settings.xml", "<settings/>");
  env.make_backup("25-03-14_10-00-00_PC", {"Mappers"});
  env.start();
  // Each restore that starts writes its first entry at once.
  const auto restores_started = [&] {
    int count = 0;
    for (const std::string& line : env.pane_lines("log_restore")) count += line.starts_with("Starte Restore: ") ? 1 : 0;
    return count;
  };
  // Nothing runs the event loop from here on until the checks are done, so the backup holds
  // its folder throughout, however fast it copies.
  env.click("start_backup_button");
  env.prompter().answers.push_back(true);
  env.click("restore_button");
  auto errors = env.prompter().of_kind("error");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].text, "Ein anderer Auftrag arbeitet gerade mit diesem Ordner: " + path_text(env.vdj()) +
                                "\nBitte warten, bis er beendet ist.");
  EXPECT_EQ(restores_started(), 0);
  EXPECT_EQ(env.log_files().size(), 1u) << "only the backup's log file";

  const fs::path elsewhere = env.temp("elsewhere/VirtualDJ");
  write_file(elsewhere / "settings.xml", "<settings/>");
  env.context().vdj_folder_var->set(qt_text(path_text(elsewhere)));
  env.prompter().answers.push_back(true);
  env.click("restore_button");
  EXPECT_EQ(env.context().jobs().running(), 2u);
  EXPECT_EQ(restores_started(), 1);
  // A second restore into the folder the first one writes into.
  env.prompter().answers.push_back(true);
  env.click("restore_button");
  errors = env.prompter().of_kind("error");
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[1].text, "Ein anderer Auftrag arbeitet gerade mit diesem Ordner: " + path_text(elsewhere) +
                                "\nBitte warten, bis er beendet ist.");
  EXPECT_EQ(restores_started(), 1);

  ASSERT_TRUE(env.wait_idle(120000));
  EXPECT_TRUE(fs::exists(elsewhere / "Mappers" / "file.txt"));
  // Once the jobs have ended, the folders are free again.
  env.prompter().answers.push_back(true);
  env.click("restore_button");
  EXPECT_EQ(env.prompter().of_kind("error").size(), 2u);
  EXPECT_EQ(restores_started(), 2);
  ASSERT_TRUE(env.wait_idle(120000));
}

}  // namespace
}  // namespace deckhort::test
