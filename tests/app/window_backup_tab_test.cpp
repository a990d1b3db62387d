// The backup tab: the folder buttons, the storage line and a full backup run from the window.

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>

#include "app/app.h"
#include "app/backup_selector.h"
#include "app/backup_tab.h"
#include "app/observable_text.h"
#include "app/restore_tab.h"
#include "app/storage_info.h"
#include "deckhort/text.h"
#include "deckhort/utils.h"
#include "window_support.h"

namespace deckhort::test::shell {
namespace {

namespace fs = std::filesystem;

TEST(WindowStorage, WarningWhenFreeSpaceIsBelowTheFolderSizeTimesOnePointZeroFive) {
  struct Case {
    std::int64_t size;
    std::int64_t free;
    bool warns;
  };
  for (const Case c : {Case{1000, 1049, true}, Case{1000, 1050, false}, Case{19, 18, true}, Case{19, 19, false},
                       Case{0, 0, false}}) {
    SCOPED_TRACE(std::to_string(c.size) + "/" + std::to_string(c.free));
    EXPECT_EQ(app::storage_hint(c.size, c.free) == app::STORAGE_WARNING, c.warns);
  }
  EXPECT_EQ(app::space_needed_for_backup(1000), 1050);
  EXPECT_EQ(app::space_needed_for_backup(19), 19);
  EXPECT_EQ(app::storage_hint(std::nullopt, 5), "");
  EXPECT_EQ(app::storage_hint(5000, std::nullopt), "");
}

TEST(WindowStorage, MeasuresTheFolderAndTheApplicationDrive) {
  Shell shell;
  write_file(shell.vdj() / "settings.xml", std::string(1500, 'a'));
  app::App& app = shell.start();
  app::BackupTab& tab = *app.tab_backup;
  ASSERT_TRUE(spin_until([&] { return tab.vdj_size_var->get() != "Berechne…" && tab.vdj_size_var->get() != "-"; }));
  EXPECT_EQ(tab.vdj_size_var->get().toStdString(), format_bytes(1500));
  EXPECT_NE(tab.free_space_var->get(), "-");
  EXPECT_EQ(tab.findChild<QLabel*>("vdj_size_label")->text().toStdString(), format_bytes(1500));
}

// An empty or blank folder text names no folder: nothing is opened, measured or backed up, and
// the working directory is never used in its place.
TEST(WindowBackupTab, NoFolderGivesTheTwoMessagesAndNoLogFile) {
  for (const QString& text : {QString(), QStringLiteral("   ")}) {
    SCOPED_TRACE(text.toStdString());
    Shell shell;
    app::App& app = shell.start();
    app::BackupTab& tab = *app.tab_backup;
    tab.vdj_entry->setText(text);
    EXPECT_EQ(app.vdj_folder_var->get(), text);

    tab.open_button->click();
    tab.start_button->click();
    const auto boxes = shell.prompter().of_kind("error");
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].title, "Fehler");
    EXPECT_EQ(boxes[0].text, "VirtualDJ-Ordner nicht gefunden.");
    EXPECT_EQ(boxes[1].text, "VirtualDJ-Ordner nicht gefunden. Bitte manuell wählen.");
    EXPECT_TRUE(shell.prompter().of_kind("open").empty());
    EXPECT_TRUE(shell.log_files().empty());
    EXPECT_TRUE(app._list_backups().empty());

    app._update_storage_info_async();
    ASSERT_TRUE(spin_until([&] { return !tab.space_hint_var->get().isEmpty(); }));
    EXPECT_EQ(tab.vdj_size_var->get(), "-");
    EXPECT_EQ(tab.free_space_var->get(), "-");
    EXPECT_EQ(tab.space_hint_var->get().toStdString(), "Hinweis: VirtualDJ-Ordner nicht gefunden.");
  }
}

TEST(WindowBackupTab, OpenFolderStartsTheFileManagerOrReportsWhyNot) {
  Shell shell;
  app::App& app = shell.start();
  app.tab_backup->open_button->click();
  ASSERT_EQ(shell.prompter().prompts.size(), 1u);
  EXPECT_EQ(shell.prompter().prompts[0].kind, "open");
  EXPECT_EQ(shell.prompter().prompts[0].text, path_text(shell.vdj()));

  shell.prompter().open_failure = QStringLiteral("Programm fehlt");
  app.tab_backup->open_button->click();
  const auto boxes = shell.prompter().of_kind("error");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Konnte Ordner nicht öffnen\nProgramm fehlt");
}

TEST(WindowBackupTab, ChoosingAFolderSetsBothEntriesAndCancellingChangesNothing) {
  Shell shell;
  app::App& app = shell.start();
  const QString before = app.vdj_folder_var->get();
  app.tab_backup->choose_button->click();
  EXPECT_EQ(shell.prompter().prompts.back().title, "VirtualDJ-Ordner wählen");
  EXPECT_EQ(app.vdj_folder_var->get(), before);

  const fs::path other = shell.path("other/VirtualDJ");
  fs::create_directories(other);
  shell.prompter().folders.push_back(QString::fromStdString(path_text(other)));
  app.tab_backup->choose_button->click();
  EXPECT_EQ(app.tab_backup->vdj_entry->text().toStdString(), path_text(other));
  EXPECT_EQ(app.vdj_folder_var->utf8(), path_text(other));
}

TEST(WindowBackupTab, FullBackupLogsStatisticsAndRefreshesTheSelectors) {
  Shell shell;
  write_file(shell.vdj() / "settings.xml", "<settings/>");
  write_file(shell.vdj() / "Mappers" / "a.xml", "<map/>");
  fs::create_directories(shell.backups() / "20-01-01_00-00-00_OLD");
  app::App& app = shell.start();
  app::RestoreTab& restore = *app.tab_restore;
  ASSERT_EQ(restore.restore_combo->selection(), "20-01-01_00-00-00_OLD");

  app.tab_backup->start_button->click();
  ASSERT_TRUE(spin_until([&] { return app.jobs().running() == 0; }));
  EXPECT_TRUE(shell.prompter().of_kind("error").empty());

  const auto lines = pane_lines(app.tab_backup->log_backup);
  const fs::path shown = fs::path(shell.vdj()).lexically_normal().make_preferred();
  EXPECT_EQ(lines.front(), "Starte Vollsicherung von: " + path_text(shown));
  const auto at = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) - lines.begin(); };
  const auto stats = at("---- Statistik ----");
  ASSERT_LT(static_cast<std::size_t>(stats) + 5, lines.size());
  EXPECT_EQ(lines[static_cast<std::size_t>(stats) + 1], "Dateien gesamt: 2");
  EXPECT_EQ(lines[static_cast<std::size_t>(stats) + 2], "Kopiert: 2");
  EXPECT_EQ(lines[static_cast<std::size_t>(stats) + 3], "Übersprungen: 0");
  EXPECT_EQ(lines[static_cast<std::size_t>(stats) + 4], "Fehler: 0");
  EXPECT_EQ(lines[static_cast<std::size_t>(stats) + 5].rfind("Backup: ", 0), 0u);
  for (const auto& line : lines) {
    EXPECT_NE(line.rfind("Gründe", 0), 0u);
    EXPECT_NE(line.rfind("Beispiele", 0), 0u);
  }
  EXPECT_EQ(app.tab_backup->pb_backup->value(), 0);

  const auto backups = app._list_backups();
  ASSERT_EQ(backups.size(), 2u);
  EXPECT_EQ(read_file(backups[0] / "VirtualDJ" / "Mappers" / "a.xml"), "<map/>");
  EXPECT_EQ(lines[static_cast<std::size_t>(stats) + 5], "Backup: " + path_text(backups[0]));
  // The new backup is listed first; the selection made before stays.
  EXPECT_EQ(selector_items(restore.restore_combo).front(), path_text(backups[0].filename()));
  EXPECT_EQ(restore.restore_combo->selection(), "20-01-01_00-00-00_OLD");
}

TEST(WindowBackupTab, StatisticsListReasonsAndExamplesOnlyWhenThereAreAny) {
  CopyStats stats;
  stats.total = 3;
  stats.copied = 1;
  stats.skipped = 2;
  stats.add_reason("COPY_FAIL", "a/b.txt");
  stats.add_reason("COPY_FAIL", "c.txt");
  stats.add_reason("ACCESS_DENIED");
  EXPECT_EQ(app::statistics_entries(stats),
            (std::vector<std::string>{"---- Statistik ----", "Dateien gesamt: 3", "Kopiert: 1", "Übersprungen: 2",
                                      "Fehler: 0", "Gründe: {'COPY_FAIL': 2, 'ACCESS_DENIED': 1}",
                                      "Beispiele COPY_FAIL:", "  - a/b.txt", "  - c.txt"}));
}

}  // namespace
}  // namespace deckhort::test::shell
