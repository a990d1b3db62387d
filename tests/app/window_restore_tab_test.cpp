// The restore tab: its checks, the confirmation, the snapshot option and the job.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>

#include "app/app.h"
#include "app/backup_selector.h"
#include "app/observable_text.h"
#include "app/restore_tab.h"
#include "deckhort/text.h"
#include "window_support.h"

namespace deckhort::test::shell {
namespace {

namespace fs = std::filesystem;

constexpr const char* QUESTION = "Das überschreibt den VirtualDJ-Ordner vollständig. Fortfahren?";

void make_backup(const Shell& shell, const std::string& name) {
  write_file(shell.backups() / name / "VirtualDJ" / "settings.xml", "<settings from=\"" + name + "\"/>");
  write_file(shell.backups() / name / "VirtualDJ" / "Mappers" / "m.xml", "<map/>");
}

TEST(WindowRestoreTab, WithoutBackupsAsksToChooseOne) {
  Shell shell;
  app::App& app = shell.start();
  EXPECT_EQ(app.tab_restore->restore_combo->count(), 0);
  app.tab_restore->restore_button->click();
  ASSERT_EQ(shell.prompter().prompts.size(), 1u);
  EXPECT_EQ(shell.prompter().prompts[0].title, "Fehler");
  EXPECT_EQ(shell.prompter().prompts[0].text, "Bitte Backup auswählen.");
}

TEST(WindowRestoreTab, AnsweringNoLeavesNoTraceAnywhere) {
  Shell shell;
  make_backup(shell, "25-03-14_10-00-00_PC");
  write_file(shell.vdj() / "settings.xml", "<settings mine=\"1\"/>");
  app::App& app = shell.start();
  app.tab_restore->restore_button->click();
  ASSERT_EQ(shell.prompter().prompts.size(), 1u);
  EXPECT_EQ(shell.prompter().prompts[0].kind, "question");
  EXPECT_EQ(shell.prompter().prompts[0].title, "Achtung");
  EXPECT_EQ(shell.prompter().prompts[0].text, QUESTION);
  spin_for(50);
  EXPECT_TRUE(app.tab_restore->log_restore->toPlainText().isEmpty());
  EXPECT_TRUE(shell.log_files().empty());
  EXPECT_EQ(read_file(shell.vdj() / "settings.xml"), "<settings mine=\"1\"/>");
}

TEST(WindowRestoreTab, RestoreWithSnapshotAddsABackupListedOnlyAfterRefresh) {
  Shell shell;
  make_backup(shell, "25-03-14_10-00-00_PC");
  write_file(shell.vdj() / "settings.xml", "<settings mine=\"1\"/>");
  write_file(shell.vdj() / "only-here.txt", "kept");
  app::App& app = shell.start();
  app::RestoreTab& tab = *app.tab_restore;
  shell.prompter().answers.push_back(true);
  tab.restore_button->click();
  ASSERT_TRUE(spin_until([&] { return app.jobs().running() == 0; }));

  EXPECT_TRUE(shell.prompter().of_kind("error").empty());
  EXPECT_EQ(read_file(shell.vdj() / "settings.xml"), "<settings from=\"25-03-14_10-00-00_PC\"/>");
  EXPECT_EQ(read_file(shell.vdj() / "only-here.txt"), "kept");
  const auto lines = pane_lines(tab.log_restore);
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], "Starte Restore: 25-03-14_10-00-00_PC");
  EXPECT_EQ(lines[3], "Optionen: longpaths=True continue_on_error=True verbose=True");
  EXPECT_EQ(shell.log_files().size(), 1u);
  EXPECT_EQ(tab.pb_restore->value(), 0);

  ASSERT_EQ(app._list_backups().size(), 2u);
  EXPECT_EQ(selector_items(tab.restore_combo).size(), 1u);
  tab.refresh_button->click();
  EXPECT_EQ(selector_items(tab.restore_combo).size(), 2u);
  EXPECT_EQ(tab.restore_combo->selection(), "25-03-14_10-00-00_PC");
}

TEST(WindowRestoreTab, RestoreWithoutSnapshotAddsNoBackup) {
  Shell shell;
  make_backup(shell, "25-03-14_10-00-00_PC");
  app::App& app = shell.start();
  app.tab_restore->restore_make_snap_var->setChecked(false);
  shell.prompter().answers.push_back(true);
  app.tab_restore->restore_button->click();
  ASSERT_TRUE(spin_until([&] { return app.jobs().running() == 0; }));
  EXPECT_EQ(app._list_backups().size(), 1u);
  EXPECT_EQ(read_file(shell.vdj() / "Mappers" / "m.xml"), "<map/>");
}

// An empty folder text never stands for the working directory: the restore reports the target
// missing after the confirmation and copies nothing anywhere.
TEST(WindowRestoreTab, EmptyFolderTextReportsTheTargetMissing) {
  Shell shell;
  make_backup(shell, "25-03-14_10-00-00_PC");
  shell.vdj_found = false;
  app::App& app = shell.start();
  const fs::path working = fs::current_path();
  shell.prompter().answers.push_back(true);
  app.tab_restore->restore_button->click();
  ASSERT_TRUE(spin_until([&] { return app.jobs().running() == 0; }));
  const auto boxes = shell.prompter().of_kind("error");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].title, "Fehler");
  const auto lines = pane_lines(app.tab_restore->log_restore);
  EXPECT_EQ(lines.back(), boxes[0].text);
  EXPECT_FALSE(fs::exists(working / "settings.xml"));
  EXPECT_FALSE(fs::exists(working / "Mappers"));
  EXPECT_EQ(app._list_backups().size(), 1u);
}

TEST(WindowRestoreTab, SelectedBackupThatVanishedNamesItsVirtualDjFolder) {
  Shell shell;
  make_backup(shell, "25-03-14_10-00-00_PC");
  fs::create_directories(shell.backups() / "25-03-15_10-00-00_NOVDJ");
  app::App& app = shell.start();
  fs::remove_all(shell.backups() / "25-03-14_10-00-00_PC");
  app.tab_restore->restore_combo->set_selection("25-03-14_10-00-00_PC");
  app.tab_restore->restore_button->click();
  app.tab_restore->restore_combo->set_selection("25-03-15_10-00-00_NOVDJ");
  app.tab_restore->restore_button->click();

  const auto boxes = shell.prompter().of_kind("error");
  ASSERT_EQ(boxes.size(), 2u);
  const auto expected = [&](const char* name) {
    return "Backup fehlt: " + path_text((shell.backups() / name / "VirtualDJ").lexically_normal().make_preferred());
  };
  EXPECT_EQ(boxes[0].text, expected("25-03-14_10-00-00_PC"));
  EXPECT_EQ(boxes[1].text, expected("25-03-15_10-00-00_NOVDJ"));
  EXPECT_TRUE(shell.prompter().of_kind("question").empty());
  EXPECT_TRUE(shell.log_files().empty());
}

}  // namespace
}  // namespace deckhort::test::shell
