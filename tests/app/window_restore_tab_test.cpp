// The restore tab: its checks, the confirmation, the snapshot option and the job.

#include <gtest/gtest.h>

#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>

#include "app/app.h"
#include "app/backup_list.h"
#include "app/backup_selector.h"
#include "app/window_context.h"
#include "deckhort/backups/backup_metadata.h"
#include "deckhort/base/text.h"
#include "window_env.h"

namespace deckhort::test {
namespace {

namespace fs = std::filesystem;

// The confirmation the restore button must show before anything is touched; the tests compare it
// text for text.
constexpr const char* QUESTION = "Das überschreibt den VirtualDJ-Ordner vollständig. Fortfahren?";

// Each backup gets a VirtualDJ subfolder whose settings.xml names the backup, so a restored file
// shows which backup it came from, plus a nested mapper file to check that subfolders are copied.
void make_backup(const WindowEnv& env, const std::string& name) {
  write_file(env.backups() / name / "VirtualDJ" / "settings.xml", "<settings from=\"" + name + "\"/>");
  write_file(env.backups() / name / "VirtualDJ" / "Mappers" / "m.xml", "<map/>");
}

// No backup folders exist, so the selector is empty and the click produces only an error box,
// never the confirmation question.
TEST(WindowRestoreTab, WithoutBackupsAsksToChooseOne) {
  WindowEnv env;
  env.start();
  EXPECT_EQ(env.find<QComboBox>("restore_combo")->count(), 0);
  env.click("restore_button");
  ASSERT_EQ(env.prompter().prompts.size(), 1u);
  EXPECT_EQ(env.prompter().prompts[0].title, "Fehler");
  EXPECT_EQ(env.prompter().prompts[0].text, "Bitte Backup auswählen.");
}

// No answer is queued before the click, so the confirmation is refused; the checks below show the
// refusal stopped everything.
TEST(WindowRestoreTab, AnsweringNoLeavesNoTraceAnywhere) {
  WindowEnv env;
  make_backup(env, "25-03-14_10-00-00_PC");
  write_file(env.vdj() / "settings.xml", "<settings mine=\"1\"/>");
  env.start();
  env.click("restore_button");
  ASSERT_EQ(env.prompter().prompts.size(), 1u);
  EXPECT_EQ(env.prompter().prompts[0].kind, "question");
  EXPECT_EQ(env.prompter().prompts[0].title, "Achtung");
  EXPECT_EQ(env.prompter().prompts[0].text, QUESTION);
  // Gives any queued work time to run, so the empty log and the unchanged file prove the job never
  // started rather than that it had not started yet.
  spin_for(50);
  EXPECT_TRUE(env.pane_text("log_restore").empty());
  EXPECT_TRUE(env.log_files().empty());
  EXPECT_EQ(read_file(env.vdj() / "settings.xml"), "<settings mine=\"1\"/>");
}

TEST(WindowRestoreTab, RestoreWithSnapshotAddsABackupListedOnlyAfterRefresh) {
  WindowEnv env;
  make_backup(env, "25-03-14_10-00-00_PC");
  write_file(env.vdj() / "settings.xml", "<settings mine=\"1\"/>");
  // This file exists only in the target; the check on it below shows that the restore keeps files
  // the backup lacks.
  write_file(env.vdj() / "only-here.txt", "kept");
  env.start();
  // One yes is enough here: with the snapshot box left as it starts, only the overwrite
  // confirmation is asked.
  env.prompter().answers.push_back(true);
  env.click("restore_button");
  ASSERT_TRUE(env.wait_idle());

  EXPECT_TRUE(env.prompter().of_kind("error").empty());
  EXPECT_EQ(read_file(env.vdj() / "settings.xml"), "<settings from=\"25-03-14_10-00-00_PC\"/>");
  EXPECT_EQ(read_file(env.vdj() / "only-here.txt"), "kept");
  const auto lines = env.pane_lines("log_restore");
  // At least four lines, because the options line at index 3 is read.
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], "Starte Restore: 25-03-14_10-00-00_PC");
  // The snapshot is a backup like any other: its choices are named.
  EXPECT_EQ(lines[3], "Optionen: longpaths=True continue_on_error=True verbose=True link_previous=True verify=False");
  EXPECT_EQ(env.log_files().size(), 1u);
  // The progress bar is back at 0 once the job has finished.
  EXPECT_EQ(env.find<QProgressBar>("pb_restore")->value(), 0);

  // Two folders on disk, the original and the snapshot taken before the overwrite; the selector
  // keeps its start-up list of one until refreshed, and the refresh keeps the original selected.
  ASSERT_EQ(list_backup_folders(env.backups()).size(), 2u);
  EXPECT_EQ(env.selector_items("restore_combo").size(), 1u);
  env.click("restore_refresh_button");
  EXPECT_EQ(env.selector_items("restore_combo").size(), 2u);
  EXPECT_EQ(env.selection("restore_combo"), "25-03-14_10-00-00_PC");
}

TEST(WindowRestoreTab, RestoreWithoutSnapshotAddsNoBackup) {
  WindowEnv env;
  make_backup(env, "25-03-14_10-00-00_PC");
  env.start();
  // Turns off the snapshot, so no second backup folder should appear.
  env.find<QCheckBox>("restore_make_snap_check")->setChecked(false);
  env.prompter().answers = {true, true};  // the empty target is VirtualDJ's folder; overwrite it
  env.click("restore_button");
  ASSERT_TRUE(env.wait_idle());
  // Only the original backup remains, and the nested mapper file below shows that subfolders were
  // restored.
  EXPECT_EQ(list_backup_folders(env.backups()).size(), 1u);
  EXPECT_EQ(read_file(env.vdj() / "Mappers" / "m.xml"), "<map/>");
}

// An empty folder text never stands for the working directory: the restore reports the target
// missing after the confirmation and copies nothing anywhere.
TEST(WindowRestoreTab, EmptyFolderTextReportsTheTargetMissing) {
  WindowEnv env;
  make_backup(env, "25-03-14_10-00-00_PC");
  // The lookup fails at start, so the VirtualDJ folder text starts out empty.
  env.vdj_found = false;
  env.start();
  // Taken so the checks below can show nothing was copied into the working directory.
  const fs::path working = fs::current_path();
  env.prompter().answers.push_back(true);
  env.click("restore_button");
  ASSERT_TRUE(env.wait_idle());
  const auto boxes = env.prompter().of_kind("error");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].title, "Fehler");
  const auto lines = env.pane_lines("log_restore");
  // The error box text must also appear as a line of the restore log.
  EXPECT_NE(std::find(lines.begin(), lines.end(), boxes[0].text), lines.end());
  EXPECT_EQ(lines[4], "Ziel (wird überschrieben): (kein Ordner angegeben)");
  EXPECT_FALSE(fs::exists(working / "settings.xml"));
  EXPECT_FALSE(fs::exists(working / "Mappers"));
  // The count is still one, so no snapshot was written either.
  EXPECT_EQ(list_backup_folders(env.backups()).size(), 1u);
}

TEST(WindowRestoreTab, SelectedBackupThatVanishedNamesItsVirtualDjFolder) {
  WindowEnv env;
  make_backup(env, "25-03-14_10-00-00_PC");
  // A second backup folder with no VirtualDJ subfolder inside it.
  fs::create_directories(env.backups() / "25-03-15_10-00-00_NOVDJ");
  env.start();
  auto* selector = env.find<app::BackupSelector>("restore_combo");
  // Removed after start, so the selector still offers the vanished backup.
  fs::remove_all(env.backups() / "25-03-14_10-00-00_PC");
  selector->set_selection("25-03-14_10-00-00_PC");
  env.click("restore_button");
  selector->set_selection("25-03-15_10-00-00_NOVDJ");
  env.click("restore_button");

  // Both attempts fail before the question is asked, so there are exactly two error boxes and no
  // question.
  const auto boxes = env.prompter().of_kind("error");
  ASSERT_EQ(boxes.size(), 2u);
  const auto expected = [&](const char* name) {
    // The expected path is the backup's VirtualDJ subfolder, normalised and with platform
    // separators, turned to text the same way the app shows paths.
    return "Backup fehlt: " + path_text((env.backups() / name / "VirtualDJ").lexically_normal().make_preferred());
  };
  EXPECT_EQ(boxes[0].text, expected("25-03-14_10-00-00_PC"));
  EXPECT_EQ(boxes[1].text, expected("25-03-15_10-00-00_NOVDJ"));
  EXPECT_TRUE(env.prompter().of_kind("question").empty());
  EXPECT_TRUE(env.log_files().empty());
}

}  // namespace
}  // namespace deckhort::test
