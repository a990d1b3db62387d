// The backup tab: the folder buttons, the storage line and a full backup run from the window.

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>

#include "app/app.h"
#include "app/backup_list.h"
#include "app/backup_tab.h"
#include "app/job_runner.h"
#include "app/observable_text.h"
#include "app/storage_info.h"
#include "app/window_context.h"
#include "deckhort/backups/backup_metadata.h"
#include "deckhort/base/size_text.h"
#include "deckhort/base/text.h"
#include "deckhort/copy/copy_options.h"
#include "window_env.h"

namespace deckhort::test {
namespace {

namespace fs = std::filesystem;

// The warning threshold is the folder size times 1.05: size 1000 needs 1050, so 1049 free warns
// and 1050 does not; size 0 with 0 free needs nothing and gives no warning.
TEST(WindowStorage, WarningWhenFreeSpaceIsBelowTheFolderSizeTimesOnePointZeroFive) {
  struct Case {
    std::int64_t size;
    std::int64_t free;
    bool warns;
  };
  for (const Case c :
       {Case{1000, 1049, true}, Case{1000, 1050, false}, Case{19, 18, true}, Case{19, 19, false}, Case{0, 0, false}}) {
    SCOPED_TRACE(std::to_string(c.size) + "/" + std::to_string(c.free));
    EXPECT_EQ(app::storage_hint(c.size, c.free) == app::STORAGE_WARNING, c.warns);
  }
  // 1000 × 1.05 is exactly 1050, while 19 × 1.05 = 19.95 gives 19, so the needed space is cut down
  // to a whole byte, not rounded up; that is why 18 free warns for size 19 and 19 free does not.
  EXPECT_EQ(app::space_needed_for_backup(1000), 1050);
  EXPECT_EQ(app::space_needed_for_backup(19), 19);
  // An unknown size or unknown free space gives an empty hint, never the warning.
  EXPECT_EQ(app::storage_hint(std::nullopt, 5), "");
  EXPECT_EQ(app::storage_hint(5000, std::nullopt), "");
}

TEST(WindowStorage, MeasuresTheFolderAndTheApplicationDrive) {
  WindowEnv env;
  // One file of 1500 bytes makes the folder size known exactly.
  write_file(env.vdj() / "settings.xml", std::string(1500, 'a'));
  env.start();
  auto* size = env.find<QLabel>("vdj_size_label");
  // The label is waited on until it has left both placeholder texts, since the measurement runs
  // after the window starts.
  ASSERT_TRUE(
      wait_until([&] { return size->text() != QStringLiteral("Berechne…") && size->text() != QStringLiteral("-"); }));
  // format_bytes(1500) is compared instead of a literal, so the test does not depend on the unit
  // format.
  EXPECT_EQ(size->text().toStdString(), format_bytes(1500));
  EXPECT_NE(env.find<QLabel>("free_space_label")->text().toStdString(), "-");
}

// An empty or blank folder text names no folder: nothing is opened, measured or backed up, and
// the working directory is never used in its place.
TEST(WindowBackupTab, NoFolderGivesTheTwoMessagesAndNoLogFile) {
  // An empty text and three spaces both count as no folder; each case builds its own window.
  for (const QString& text : {QString(), QStringLiteral("   ")}) {
    SCOPED_TRACE(text.toStdString());
    WindowEnv env;
    env.start();
    env.find<QLineEdit>("vdj_folder_entry")->setText(text);
    // The folder variable follows the entry's text exactly, spaces included.
    EXPECT_EQ(env.context().vdj_folder_var->get(), text);

    // Each of the two clicks gives one error box: opening reports the plain message, the backup
    // asks for a manual choice.
    env.click("open_folder_button");
    env.click("start_backup_button");
    const auto boxes = env.prompter().of_kind("error");
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].title, "Fehler");
    EXPECT_EQ(boxes[0].text, "VirtualDJ-Ordner nicht gefunden.");
    EXPECT_EQ(boxes[1].text, "VirtualDJ-Ordner nicht gefunden. Bitte manuell wählen.");
    // No "open" prompt means no file manager was started for the blank folder.
    EXPECT_TRUE(env.prompter().of_kind("open").empty());
    EXPECT_TRUE(env.log_files().empty());
    EXPECT_TRUE(list_backup_folders(env.backups()).empty());

    // The measurement follows the edited text once it has rested.
    auto* hint = env.find<QLabel>("space_hint_label");
    ASSERT_TRUE(wait_until([&] { return !hint->text().isEmpty(); }));
    EXPECT_EQ(env.find<QLabel>("vdj_size_label")->text().toStdString(), "-");
    EXPECT_EQ(env.find<QLabel>("free_space_label")->text().toStdString(), "-");
    EXPECT_EQ(hint->text().toStdString(), "Hinweis: VirtualDJ-Ordner nicht gefunden.");
  }
}

TEST(WindowBackupTab, OpenFolderStartsTheFileManagerOrReportsWhyNot) {
  WindowEnv env;
  env.start();
  env.click("open_folder_button");
  ASSERT_EQ(env.prompter().prompts.size(), 1u);
  EXPECT_EQ(env.prompter().prompts[0].kind, "open");
  // The prompt records the folder path as its text, so the test checks which folder would be
  // opened.
  EXPECT_EQ(env.prompter().prompts[0].text, path_text(env.vdj()));

  // With open_failure set, the opening fails and its message is appended to the error box on a new
  // line.
  env.prompter().open_failure = QStringLiteral("Programm fehlt");
  env.click("open_folder_button");
  const auto boxes = env.prompter().of_kind("error");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Konnte Ordner nicht öffnen\nProgramm fehlt");
}

TEST(WindowBackupTab, ChoosingAFolderSetsBothEntriesAndCancellingChangesNothing) {
  WindowEnv env;
  env.start();
  const QString before = env.context().vdj_folder_var->get();
  // The prompter's folder queue is empty here, which counts as a cancelled choice: the variable
  // keeps its earlier value.
  env.click("choose_folder_button");
  EXPECT_EQ(env.prompter().prompts.back().title, "VirtualDJ-Ordner wählen");
  EXPECT_EQ(env.context().vdj_folder_var->get(), before);

  const fs::path other = env.temp("other/VirtualDJ");
  fs::create_directories(other);
  // A queued path answers the next folder choice and fills the backup and migration entries alike.
  env.prompter().folders.push_back(QString::fromStdString(path_text(other)));
  env.click("choose_folder_button");
  EXPECT_EQ(env.find<QLineEdit>("vdj_folder_entry")->text().toStdString(), path_text(other));
  EXPECT_EQ(env.find<QLineEdit>("migrate_vdj_entry")->text().toStdString(), path_text(other));
  EXPECT_EQ(env.context().vdj_folder_var->utf8(), path_text(other));
}

TEST(WindowBackupTab, FullBackupLogsStatisticsAndRefreshesTheSelectors) {
  WindowEnv env;
  write_file(env.vdj() / "settings.xml", "<settings/>");
  write_file(env.vdj() / "Mappers" / "a.xml", "<map/>");
  // An older, empty backup folder is made so the selectors have a preselected entry the new backup
  // must replace.
  fs::create_directories(env.backups() / "20-01-01_00-00-00_OLD");
  env.start();
  ASSERT_EQ(env.selection("restore_combo"), "20-01-01_00-00-00_OLD");

  env.click("start_backup_button");
  ASSERT_TRUE(env.wait_idle());
  EXPECT_TRUE(env.prompter().of_kind("error").empty());

  const auto lines = env.pane_lines("log_backup");
  // Normalized with preferred separators, as the log line prints the source folder.
  const fs::path shown = fs::path(env.vdj()).lexically_normal().make_preferred();
  EXPECT_EQ(lines.front(), "Starte Vollsicherung von: " + path_text(shown));
  // Returns a line's index, or lines.size() when the line is absent, in which case the assertion
  // below fails before any indexing.
  const auto at = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) - lines.begin(); };
  const auto stats = at("---- Statistik ----");
  ASSERT_LT(static_cast<std::size_t>(stats) + 5, lines.size());
  EXPECT_EQ(lines[static_cast<std::size_t>(stats) + 1], "Dateien gesamt: 2");
  EXPECT_EQ(lines[static_cast<std::size_t>(stats) + 2], "Kopiert: 2");
  EXPECT_EQ(lines[static_cast<std::size_t>(stats) + 3], "Übersprungen: 0");
  EXPECT_EQ(lines[static_cast<std::size_t>(stats) + 4], "Fehler: 0");
  // The two files hold "<settings/>" (11 bytes) and "<map/>" (6 bytes), 17 bytes in all, shown as
  // 0,00 GB with a comma decimal.
  EXPECT_EQ(lines[static_cast<std::size_t>(stats) + 5], "Größe: 0,00 GB (17 B)");
  EXPECT_EQ(lines[static_cast<std::size_t>(stats) + 6].rfind("Dauer: ", 0), 0u);
  EXPECT_EQ(lines[static_cast<std::size_t>(stats) + 7].rfind("Backup: ", 0), 0u);
  // No file failed, so no reason or example lines may appear.
  for (const auto& line : lines) {
    EXPECT_NE(line.rfind("Gründe", 0), 0u);
    EXPECT_NE(line.rfind("Beispiele", 0), 0u);
  }
  // The progress bar is back at 0 once the run has ended.
  EXPECT_EQ(env.find<QProgressBar>("pb_backup")->value(), 0);

  const auto backups = list_backup_folders(env.backups());
  // The list holds the old and the new backup; the new one comes first.
  ASSERT_EQ(backups.size(), 2u);
  EXPECT_EQ(read_file(backups[0].folder / "VirtualDJ" / "Mappers" / "a.xml"), "<map/>");
  EXPECT_EQ(lines[static_cast<std::size_t>(stats) + 7], "Backup: " + path_text(backups[0].folder));
  // The new backup is listed first and takes the place of the one preselected before.
  EXPECT_EQ(env.selector_items("restore_combo").front(), backups[0].name);
  EXPECT_EQ(env.selector_items("backup_combo").front(), backups[0].name);
  EXPECT_EQ(env.selection("restore_combo"), backups[0].name);
  EXPECT_EQ(env.selection("backup_combo"), backups[0].name);
}

// A backups folder that cannot be made is an expected failure: the usual box, no trace.
TEST(WindowBackupTab, ABackupsFolderThatCannotBeMadeGivesTheErrorBoxWithoutATrace) {
  WindowEnv env;
  write_file(env.vdj() / "settings.xml", "<settings/>");
  env.start();
  // A file put where the backups folder belongs makes creating that folder fail.
  fs::remove_all(env.backups());
  write_file(env.backups(), "a file where the backups folder should be");

  env.click("start_backup_button");
  ASSERT_TRUE(env.wait_idle());

  const std::string failure = "Ordner kann nicht angelegt werden: " + path_text(env.backups()) +
                              " (ein Teil des Pfads ist eine Datei, kein Ordner)";
  const auto boxes = env.prompter().of_kind("error");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].title, "Fehler");
  EXPECT_EQ(boxes[0].text, failure);
  const std::string pane = env.pane_text("log_backup");
  // The failure text ends the pane as its own line, after the preceding log lines.
  EXPECT_TRUE(pane.ends_with("\n" + failure)) << pane;
  // No crash marker or stack trace may reach the pane for this expected failure.
  EXPECT_EQ(pane.find("FATAL"), std::string::npos) << pane;
  EXPECT_EQ(pane.find("Traceback"), std::string::npos) << pane;
  EXPECT_EQ(env.find<QProgressBar>("pb_backup")->value(), 0);
}

TEST(WindowBackupTab, StatisticsListReasonsAndExamplesOnlyWhenThereAreAny) {
  CopyStats stats;
  stats.total = 3;
  stats.copied = 1;
  stats.skipped = 2;
  // Reasons given with a path count once each and keep the path as an example; ACCESS_DENIED
  // without a path is counted but gets no example.
  stats.add_reason("COPY_FAIL", "a/b.txt");
  stats.add_reason("COPY_FAIL", "c.txt");
  stats.add_reason("ACCESS_DENIED");
  // The reasons line keeps the order the reasons were first added, and only COPY_FAIL has an
  // example block; errors stay 0 and the size 0 B, since neither was set.
  EXPECT_EQ(
      app::statistics_entries(stats),
      (std::vector<std::string>{"---- Statistik ----", "Dateien gesamt: 3", "Kopiert: 1", "Übersprungen: 2",
                                "Fehler: 0", "Größe: 0,00 GB (0 B)", "Gründe: {'COPY_FAIL': 2, 'ACCESS_DENIED': 1}",
                                "Beispiele COPY_FAIL:", "  - a/b.txt", "  - c.txt"}));
}

}  // namespace
}  // namespace deckhort::test
