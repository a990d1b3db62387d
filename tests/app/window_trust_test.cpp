// What keeps a DJ's files safe from the window: no restore or migration over a running
// VirtualDJ or from an incomplete backup without a clear yes, a note when a backup runs beside
// VirtualDJ, and a cancel button that stops a job after its current file.

#include <gtest/gtest.h>

#include <QPushButton>

#include "app/app.h"
#include "app/backup_selector.h"
#include "app/window_context.h"
#include "deckhort/backups/backup_metadata.h"
#include "deckhort/base/text.h"
#include "deckhort/platform/vdj_running.h"
#include "window_env.h"

namespace deckhort::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* VDJ_QUESTION = "VirtualDJ läuft noch. Bitte VirtualDJ zuerst beenden. Trotzdem fortfahren?";
constexpr const char* BACKUP = "25-03-14_10-00-00_PC";

void make_incomplete(WindowEnv& env) {
  BackupMetadata record;
  record.started = "2025-03-14T10:00:00+01:00";
  record.complete = false;
  record.stopped = true;
  write_backup_metadata(env.backups() / BACKUP, record);
}

std::vector<std::string> question_texts(WindowEnv& env) {
  std::vector<std::string> texts;
  for (const auto& prompt : env.prompter().of_kind("question")) texts.push_back(prompt.text);
  return texts;
}

struct GuardCase {
  const char* name;
  const char* button;
  bool vdj_running;
  bool incomplete;
  std::vector<std::string> asked;  // question texts before the first "no", in order
};

class ReplaceGuardTest : public ::testing::TestWithParam<GuardCase> {};

// Each question defaults to no: answering no to the first leaves the target as it was.
TEST_P(ReplaceGuardTest, AsksBeforeReplacingAndANoChangesNothing) {
  const GuardCase& c = GetParam();
  WindowEnv env;
  env.make_backup(BACKUP, {"Mappers"}, settings_xml({{"masterVolume", "0.9"}}));
  if (c.incomplete) make_incomplete(env);
  write_file(env.vdj() / "settings.xml", settings_xml({{"masterVolume", "0.5"}}));
  env.virtualdj_running = c.vdj_running;
  env.start();
  // An incomplete backup is never preselected: the user picks it.
  if (c.incomplete) {
    env.find<app::BackupSelector>("restore_combo")->set_selection(BACKUP);
    env.find<app::BackupSelector>("backup_combo")->set_selection(BACKUP);
  }
  env.click(c.button);
  ASSERT_TRUE(env.wait_idle());
  EXPECT_EQ(question_texts(env), c.asked);
  EXPECT_TRUE(env.log_files().empty());
  EXPECT_EQ(read_file(env.vdj() / "settings.xml"), settings_xml({{"masterVolume", "0.5"}}));
}

const std::string INCOMPLETE_RESTORE =
    "Dieses Backup ist unvollständig: sein Lauf wurde abgebrochen oder ist nicht fertig geworden. Trotzdem daraus "
    "wiederherstellen?";
const std::string INCOMPLETE_MIGRATION =
    "Dieses Backup ist unvollständig: sein Lauf wurde abgebrochen oder ist nicht fertig geworden. Trotzdem daraus "
    "migrieren?";

INSTANTIATE_TEST_SUITE_P(
    Cases, ReplaceGuardTest,
    ::testing::Values(GuardCase{"RestoreWhileVirtualDJRuns", "restore_button", true, false, {VDJ_QUESTION}},
                      GuardCase{"MigrationWhileVirtualDJRuns", "migrate_start", true, false, {VDJ_QUESTION}},
                      GuardCase{"RestoreFromAnIncompleteBackup", "restore_button", false, true, {INCOMPLETE_RESTORE}},
                      GuardCase{"MigrationFromAnIncompleteBackup", "migrate_start", false, true, {INCOMPLETE_MIGRATION}}),
    [](const ::testing::TestParamInfo<GuardCase>& param_info) { return std::string(param_info.param.name); });

TEST(ReplaceGuard, YesToEveryQuestionRestoresFromAnIncompleteBackupWhileVirtualDJRuns) {
  WindowEnv env;
  env.make_backup(BACKUP, {"Mappers"}, settings_xml({{"masterVolume", "0.9"}}));
  make_incomplete(env);
  write_file(env.vdj() / "settings.xml", settings_xml({{"masterVolume", "0.5"}}));
  env.virtualdj_running = true;
  env.start();
  env.find<app::BackupSelector>("restore_combo")->set_selection(BACKUP);
  env.prompter().answers = {true, true, true};
  env.click("restore_button");
  ASSERT_TRUE(env.wait_idle());
  EXPECT_EQ(question_texts(env),
            (std::vector<std::string>{INCOMPLETE_RESTORE, VDJ_QUESTION,
                                      "Das überschreibt den VirtualDJ-Ordner vollständig. Fortfahren?"}));
  EXPECT_EQ(read_file(env.vdj() / "settings.xml"), settings_xml({{"masterVolume", "0.9"}}));
}

TEST(ReplaceGuard, ABackupBesideARunningVirtualDJGoesOnWithANote) {
  WindowEnv env;
  write_file(env.vdj() / "settings.xml", "<settings/>");
  env.virtualdj_running = true;
  env.start();
  env.click("start_backup_button");
  ASSERT_TRUE(env.wait_idle());
  const auto lines = env.pane_lines("log_backup");
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[4], std::string(VIRTUALDJ_RUNNING_BACKUP_NOTE));
  EXPECT_TRUE(env.prompter().of_kind("question").empty());
  EXPECT_EQ(list_backup_folders(env.backups()).size(), 1u);
}

TEST(CancelButton, StopsOnlyItsTabsJobAfterTheCurrentFile) {
  WindowEnv env;
  env.fill_vdj_for_a_long_job();
  env.start();
  auto* cancel = env.find<QPushButton>("cancel_backup");
  EXPECT_FALSE(cancel->isEnabled());
  env.prompter().answers.push_back(true);  // a folder of cache files only: backed up all the same
  env.click("start_backup_button");
  EXPECT_TRUE(cancel->isEnabled());
  EXPECT_FALSE(env.find<QPushButton>("cancel_restore")->isEnabled());
  env.click("cancel_backup");
  ASSERT_TRUE(env.wait_idle());
  EXPECT_FALSE(cancel->isEnabled());
  EXPECT_TRUE(env.app().isVisible());

  const auto backups = list_backup_folders(env.backups());
  ASSERT_EQ(backups.size(), 1u);
  const std::size_t copied = count_whole_files(backups[0].folder / "VirtualDJ", WindowEnv::LONG_JOB_FILE_SIZE);
  EXPECT_LT(copied, std::size_t{WindowEnv::LONG_JOB_FILES});

  // The log says it stopped and shows no statistics of a folder it only partly saved.
  const std::string log = env.pane_text("log_backup");
  // "von 0" when the stop came while the folder was still being listed.
  EXPECT_NE(log.find("Abgebrochen: " + std::to_string(copied) + " von "), std::string::npos) << log;
  EXPECT_EQ(log.find("---- Statistik ----"), std::string::npos) << log;
}

// A stop during the target backup leaves the later steps undone and names them; the target
// backup is recorded as what it is.
TEST(CancelButton, AStoppedMigrationNamesTheStepsItLeftOut) {
  WindowEnv env;
  env.make_backup(BACKUP, {"Mappers"}, settings_xml({{"masterVolume", "0.9"}}));
  write_file(env.vdj() / "settings.xml", settings_xml({{"masterVolume", "0.5"}}));
  env.fill_vdj_for_a_long_job();
  env.start();
  env.prompter().answers = {true};
  env.click("migrate_start");
  env.click("cancel_migrate");
  ASSERT_TRUE(env.wait_idle());

  const std::string log = env.pane_text("log_migrate");
  EXPECT_NE(log.find("Migration abgebrochen. Nicht ausgeführt: Ordner, settings.xml"), std::string::npos) << log;
  EXPECT_EQ(log.find("Migration fertig."), std::string::npos) << log;
  EXPECT_EQ(read_file(env.vdj() / "settings.xml"), settings_xml({{"masterVolume", "0.5"}}));
  const auto backups = list_backup_folders(env.backups());
  const auto target_backup = std::find_if(backups.begin(), backups.end(), [](const auto& backup) {
    return backup.name != BACKUP;
  });
  ASSERT_NE(target_backup, backups.end());
  EXPECT_EQ(target_backup->kind(), BackupKind::migration_target_backup);
  EXPECT_FALSE(target_backup->complete());
}

}  // namespace
}  // namespace deckhort::test
