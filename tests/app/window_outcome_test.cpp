// What the window says is what happened: the backup preselected after a refresh, runs that left
// files out, a folder that does not look like VirtualDJ's, and the log of a verified, linked
// backup.

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>

#include "app/app.h"
#include "app/backup_list.h"
#include "app/backup_selector.h"
#include "app/german_causes.h"
#include "app/observable_text.h"
#include "app/run_outcome.h"
#include "app/settings_dialog.h"
#include "app/window_context.h"
#include "deckhort/backups/backup_metadata.h"
#include "deckhort/base/text.h"
#include "window_env.h"

namespace deckhort::test {
namespace {

namespace fs = std::filesystem;

// The exact text of the question asked before working on a folder with neither settings.xml nor
// database.xml.
constexpr const char* NOT_VDJ_QUESTION =
    "Das sieht nicht wie ein VirtualDJ-Ordner aus (keine settings.xml, keine database.xml). Trotzdem fortfahren?";

// Writes a backup folder with one settings.xml and a metadata record. The host is always "PC"; the
// kind, start time and complete flag come from the arguments.
void make_recorded_backup(const WindowEnv& env, const std::string& name, const std::string& started,
                          BackupKind kind = BackupKind::backup, bool complete = true) {
  write_file(env.backups() / name / "VirtualDJ" / "settings.xml", "<settings/>");
  BackupMetadata record;
  record.kind = kind;
  record.host = "PC";
  record.started = started;
  record.complete = complete;
  write_backup_metadata(env.backups() / name, record);
}

// Matches a whole line, not part of one.
bool contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// setCurrentIndex alone does not emit QComboBox::activated, the signal Qt sends for a user's
// choice. Emitting it as well makes this count as a pick by hand.
void pick(WindowEnv& env, const char* selector, int row) {
  auto* combo = env.find<app::BackupSelector>(selector);
  combo->setCurrentIndex(row);
  emit combo->activated(row);
}

// A DJ who backs up and then restores means the new backup: a refresh moves an automatic
// selection to the newest complete full backup, a pick by hand stays while it is listed.
TEST(WindowPreselection, ARefreshSelectsTheNewestCompleteFullBackupUnlessOneWasPickedByHand) {
  WindowEnv env;
  make_recorded_backup(env, "25-03-13_10-00-00_PC", "2025-03-13T10:00:00+01:00");
  env.start();
  ASSERT_EQ(env.selection("restore_combo"), "25-03-13_10-00-00_PC");

  make_recorded_backup(env, "25-03-14_10-00-00_PC", "2025-03-14T10:00:00+01:00");
  // The 11:00 backup is incomplete and the 12:00 one is a restore snapshot. So the 10:00 backup of
  // the 14th is chosen, though it is not the newest entry.
  make_recorded_backup(env, "25-03-14_11-00-00_PC", "2025-03-14T11:00:00+01:00", BackupKind::backup, false);
  make_recorded_backup(env, "25-03-14_12-00-00_PC", "2025-03-14T12:00:00+01:00", BackupKind::restore_snapshot);
  env.click("restore_refresh_button");
  EXPECT_EQ(env.selection("restore_combo"), "25-03-14_10-00-00_PC");
  // The backup combo follows the same rule as the restore combo.
  EXPECT_EQ(env.selection("backup_combo"), "25-03-14_10-00-00_PC");

  pick(env, "restore_combo", 3);  // the oldest
  ASSERT_EQ(env.selection("restore_combo"), "25-03-13_10-00-00_PC");
  make_recorded_backup(env, "25-03-15_10-00-00_PC", "2025-03-15T10:00:00+01:00");
  // A refresh keeps the hand pick in the restore combo. The backup combo was never picked by hand,
  // so it moves to the new backup of the 15th.
  env.context()._refresh_backups();
  EXPECT_EQ(env.selection("restore_combo"), "25-03-13_10-00-00_PC");
  EXPECT_EQ(env.selection("backup_combo"), "25-03-15_10-00-00_PC");

  // The hand-picked backup has gone: the newest takes its place.
  fs::remove_all(env.backups() / "25-03-13_10-00-00_PC");
  env.context()._refresh_backups();
  EXPECT_EQ(env.selection("restore_combo"), "25-03-15_10-00-00_PC");
}

// Backups of two folders (a home and a second VirtualDJ folder on a stick) in one list: each
// entry names the folder it saved, and the seconds tell apart two backups of one minute.
TEST(WindowBackupLabels, ListsOfMoreThanOneFolderNameTheSavedFolder) {
  WindowEnv env;
  // Both records share host "PC" and the minute 10:00 but differ in source and seconds. Only the
  // seconds and the source tell the two labels apart.
  for (const auto& [name, started, source] : std::vector<std::tuple<std::string, std::string, std::string>>{
           {"25-03-14_10-00-05_PC", "2025-03-14T10:00:05+01:00", "/home/dj/VirtualDJ"},
           {"25-03-14_10-00-01_PC", "2025-03-14T10:00:01+01:00", "/media/stick/VirtualDJ"}}) {
    write_file(env.backups() / name / "VirtualDJ" / "settings.xml", "<settings/>");
    BackupMetadata record;
    record.host = "PC";
    record.started = started;
    record.source = source;
    record.complete = true;
    write_backup_metadata(env.backups() / name, record);
  }
  env.start();
  auto* combo = env.find<QComboBox>("restore_combo");
  ASSERT_EQ(combo->count(), 2);
  // Index 0 is the later start, 10:00:05. Each label carries date and time with seconds, host,
  // kind, size and the saved folder.
  EXPECT_EQ(combo->itemText(0).toStdString(), "14.03.2025 10:00:05 · PC · Vollsicherung · 0 B · /home/dj/VirtualDJ");
  EXPECT_EQ(combo->itemText(1).toStdString(),
            "14.03.2025 10:00:01 · PC · Vollsicherung · 0 B · /media/stick/VirtualDJ");

  fs::remove_all(env.backups() / "25-03-14_10-00-01_PC");
  env.context()._refresh_backups();
  // With one source left, the label drops the folder part.
  EXPECT_EQ(combo->itemText(0).toStdString(), "14.03.2025 10:00:05 · PC · Vollsicherung · 0 B");
}

// Every file of the backup lies under a folder the target has as a file: none can be restored.
TEST(WindowIncompleteRuns, ARestoreThatWroteNothingEndsWithABoxAndSaysSoFirst) {
  WindowEnv env;
  write_file(env.vdj() / "settings.xml", "<settings/>");
  // Mappers is a file here, while the backup has a folder of that name. So each of the three
  // m*.xml files fails, giving "0 von 3".
  write_file(env.vdj() / "Mappers", "a file where the backup has a folder");
  for (int i = 0; i < 3; ++i) {
    write_file(env.backups() / "25-03-14_10-00-00_PC" / "VirtualDJ" / "Mappers" / ("m" + std::to_string(i) + ".xml"),
               "<map/>");
  }
  env.start();
  // The one queued answer confirms the restore.
  env.prompter().answers = {true};
  env.click("restore_button");
  ASSERT_TRUE(env.wait_idle());

  const auto boxes = env.prompter().of_kind("error");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Wiederherstellung unvollständig: 0 von 3 Dateien zurückgespielt. Details im Protokoll.");
  const std::string pane = env.pane_text("log_restore");
  // The success line must not appear at all.
  EXPECT_EQ(pane.find("Restore abgeschlossen."), std::string::npos) << pane;
  const auto lines = env.pane_lines("log_restore");
  // rfind(prefix, 0) == 0 is a starts-with test. The first line starting this way is the short
  // result, and the line after it gives the total.
  const auto first_result = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
    return line.rfind("Wiederherstellung unvollständig", 0) == 0;
  });
  ASSERT_NE(first_result, lines.end()) << pane;
  EXPECT_EQ(*first_result, "Wiederherstellung unvollständig: 0 von 3 Dateien zurückgespielt.");
  EXPECT_EQ(*(first_result + 1), "Dateien gesamt: 3");
}

TEST(WindowIncompleteRuns, ABackupThatSkippedAFileEndsWithABoxAndKeepsItsStatistics) {
  WindowEnv env;
  write_file(env.vdj() / "settings.xml", "<settings/>");
  write_file(env.vdj() / "Mappers" / "a.xml", "<map/>");
#ifdef _WIN32
  GTEST_SKIP() << "a named pipe in the folder is what makes a copy fail for root";
#else
  // The folder then holds settings.xml, a.xml and the pipe: three files, of which two are saved.
  ASSERT_EQ(::mkfifo((env.vdj() / "pipe").c_str(), 0644), 0);  // no file the copy can read to its end
#endif
  env.start();
  env.click("start_backup_button");
  ASSERT_TRUE(env.wait_idle());
  const auto boxes = env.prompter().of_kind("error");
  const std::string pane = env.pane_text("log_backup");
  ASSERT_EQ(boxes.size(), 1u) << pane;
  // The box shows the short result and points to the log. The log keeps the same line and still
  // prints its statistics block.
  EXPECT_EQ(boxes[0].text, "Sicherung unvollständig: 2 von 3 Dateien gesichert. Details im Protokoll.");
  EXPECT_TRUE(contains(env.pane_lines("log_backup"), "Sicherung unvollständig: 2 von 3 Dateien gesichert.")) << pane;
  EXPECT_TRUE(contains(env.pane_lines("log_backup"), "---- Statistik ----")) << pane;
}

// What an add-only migration leaves because the target has it is no failure; a stop says
// "Abgebrochen" on its own.
TEST(WindowIncompleteRuns, OnlyFilesLeftOutByAFailureMakeARunIncomplete) {
  CopyStats add_only;
  add_only.total = 10;
  add_only.copied = 6;
  add_only.skipped = 4;
  // The four skips all have the reason DST_EXISTS, files the target already had. For a migration
  // that is no failure, so there is no incomplete line.
  for (int i = 0; i < 4; ++i) add_only.add_reason("DST_EXISTS");
  EXPECT_FALSE(app::incomplete_line(app::RunKind::migration, add_only).has_value());
  add_only.copied = 5;
  add_only.skipped = 5;
  add_only.add_reason("COPY_FAIL", "Mappers/a.xml");
  // Now 5 skips remain: 4 with DST_EXISTS and 1 with COPY_FAIL. Of the 10 files, the 4 the target
  // had are left out of the count, which leaves 6, and 5 of those were copied.
  EXPECT_EQ(app::incomplete_line(app::RunKind::migration, add_only),
            "Migration unvollständig: 5 von 6 Dateien übernommen.");
  // A stopped run gives no incomplete line; its stop is reported on its own.
  add_only.stopped = true;
  EXPECT_FALSE(app::incomplete_line(app::RunKind::migration, add_only).has_value());
}

TEST(SettingsDialogSays, KeineUnterschiedeWhenBothFilesAreAlike) {
  ensure_gui();
  RecordingPrompter prompter;
  auto* alike = new app::SettingsDialog(nullptr, prompter, {}, {}, {}, QString(), {});
  // isVisibleTo asks whether the label would be visible inside the dialog, without showing the
  // dialog. With no differences, the label is shown.
  EXPECT_TRUE(alike->findChild<QLabel*>(QStringLiteral("settings_no_differences"))->isVisibleTo(alike));
  auto* differing = new app::SettingsDialog(nullptr, prompter, {{"settings/options/a", "", "1", "2", "portable", true}},
                                            {}, {}, QString(), {});
  EXPECT_FALSE(differing->findChild<QLabel*>(QStringLiteral("settings_no_differences"))->isVisibleTo(differing));
  delete alike;
  delete differing;
}

struct NotVdjCase {
  const char* what;
  const char* button;
  // It is 0 in every case, so the folder question is the first one each run asks.
  int questions_before;  // questions the run asks before this one
};

// A parent folder picked by mistake: the window asks, and "Nein" (the default) leaves
// everything as it was.
TEST(WindowNotAVirtualDjFolder, BackupRestoreAndMigrationAskFirstAndNoChangesNothing) {
  const std::vector<NotVdjCase> cases = {
      {"backup", "start_backup_button", 0},
      {"restore", "restore_button", 0},
      {"migration into it", "migrate_start", 0},
  };
  for (const NotVdjCase& c : cases) {
    SCOPED_TRACE(c.what);
    WindowEnv env;
    // The folder holds only Documents.txt: neither settings.xml nor database.xml.
    write_file(env.vdj() / "Documents.txt", "not VirtualDJ");
    make_recorded_backup(env, "25-03-14_10-00-00_PC", "2025-03-14T10:00:00+01:00");
    env.start();
    env.click(c.button);
    ASSERT_TRUE(env.wait_idle());
    // No answer is queued, so the question gets "Nein". Afterwards there is no log file, still
    // only one backup, and no restored settings.xml.
    const auto questions = env.prompter().of_kind("question");
    ASSERT_EQ(questions.size(), static_cast<std::size_t>(c.questions_before + 1));
    EXPECT_EQ(questions.back().text, NOT_VDJ_QUESTION);
    EXPECT_TRUE(env.log_files().empty());
    EXPECT_EQ(list_backup_folders(env.backups()).size(), 1u);
    EXPECT_FALSE(fs::exists(env.vdj() / "settings.xml"));
  }
}

TEST(WindowNotAVirtualDjFolder, AFolderWithDatabaseXmlIsNotAskedAbout) {
  WindowEnv env;
  // database.xml alone is enough for the folder to count as VirtualDJ's, so the backup runs
  // without a question.
  write_file(env.vdj() / "database.xml", "<VirtualDJ_Database/>");
  env.start();
  env.click("start_backup_button");
  ASSERT_TRUE(env.wait_idle());
  EXPECT_TRUE(env.prompter().of_kind("question").empty());
  EXPECT_EQ(list_backup_folders(env.backups()).size(), 1u);
}

// "Nach dem Kopieren prüfen" leaves its trace, and the options line names both choices.
TEST(WindowBackupLog, AVerifiedLinkedBackupSaysWhatItCheckedAndLinked) {
  WindowEnv env;
  write_file(env.vdj() / "settings.xml", "<settings/>");
  write_file(env.vdj() / "Mappers" / "a.xml", "<map/>");
  env.start();
  // The choices are the user's: clicked, as a DJ changes them.
  for (const char* box : {"link_previous_check", "verify_copies_check"}) {
    if (!env.find<QCheckBox>(box)->isChecked()) env.find<QCheckBox>(box)->click();
  }
  env.click("start_backup_button");
  ASSERT_TRUE(env.wait_idle());
  auto lines = env.pane_lines("log_backup");
  EXPECT_TRUE(contains(lines,
                       "Optionen: longpaths=True continue_on_error=True verbose=True "
                       "link_previous=True verify=True"))
      << env.pane_text("log_backup");
  // The two checked files are settings.xml and a.xml.
  EXPECT_TRUE(contains(lines, "Geprüft: 2 Dateien (XXH3-128), keine Abweichung")) << env.pane_text("log_backup");
  ASSERT_EQ(env.log_files().size(), 1u);
  EXPECT_NE(read_file(env.log_files()[0]).find("Geprüft: 2 Dateien (XXH3-128), keine Abweichung"), std::string::npos);

  // After one backup the list has a single entry, and that backup is the one the next run links
  // to.
  const BackupFolderInfo first = list_backup_folders(env.backups()).front();
  write_file(env.vdj() / "Mappers" / "b.xml", "<new/>");
  env.click("start_backup_button");
  ASSERT_TRUE(env.wait_idle());
  lines = env.pane_lines("log_backup");
  // The linked line names the earlier backup's start as backup_time_text gives it, with false as
  // its second argument.
  const std::string linked_line =
      "Verlinkt: 2 (mit Backup vom " + app::backup_time_text(first.metadata->started, false) + ")";
  EXPECT_TRUE(contains(lines, linked_line)) << env.pane_text("log_backup");
  // Only b.xml is new, so one file is copied and only that one is checked. settings.xml and a.xml
  // are linked.
  EXPECT_TRUE(contains(lines, "Kopiert: 1")) << env.pane_text("log_backup");
  EXPECT_TRUE(contains(lines, "Geprüft: 1 Datei (XXH3-128), keine Abweichung")) << env.pane_text("log_backup");
  EXPECT_TRUE(
      std::any_of(lines.begin(), lines.end(), [](const std::string& line) { return line.rfind("Dauer: ", 0) == 0; }));
  EXPECT_TRUE(contains(lines, "Größe: 0,00 GB (17 B)"));
}

// Without a VirtualDJ folder found, the chooser opens in the user's home, not where the program runs.
TEST(WindowFolderChooser, StartsInTheEnteredFolderOrTheUsersHome) {
  WindowEnv env;
  // With vdj_found false the window does not find a folder by itself. Each click records where the
  // chooser opens as the prompter's "folder" text.
  env.vdj_found = false;
  env.start();
  env.click("choose_folder_button");
  env.context().vdj_folder_var->set(QStringLiteral("relative/VirtualDJ"));
  env.click("choose_folder_button");
  env.context().vdj_folder_var->set(QString::fromStdString(path_text(env.vdj())));
  // The first two clicks, with no folder and then a relative path, open in the home folder. The
  // third click, with the real folder entered, opens there.
  env.click("choose_folder_button");
  const auto folders = env.prompter().of_kind("folder");
  ASSERT_EQ(folders.size(), 3u);
  EXPECT_EQ(folders[0].text, QDir::homePath().toStdString());
  EXPECT_EQ(folders[1].text, QDir::homePath().toStdString());
  EXPECT_EQ(folders[2].text, path_text(env.vdj()));
}

// A box says in German what went wrong; the log keeps the original words.
TEST(GermanCauses, KnownTechnicalCausesBecomeGermanAndOthersStayAsTheyAre) {
  // The first four causes each have a German wording. The last is unknown and comes back
  // unchanged.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Download von https://www.virtualdj.com/x fehlgeschlagen: Could not resolve host: www.virtualdj.com",
       "Download von https://www.virtualdj.com/x fehlgeschlagen: Server nicht gefunden (keine Internetverbindung?)"},
      {"Download von http://127.0.0.1:1/ fehlgeschlagen: Failed to connect to 127.0.0.1 port 1 after 0 ms",
       "Download von http://127.0.0.1:1/ fehlgeschlagen: Server nicht erreichbar (keine Internetverbindung oder eine "
       "Firewall?)"},
      {"execv: No such file or directory", "Kein Dateimanager gefunden"},
      {"Catalog parse looks wrong (only 12 keys). URL/HTML structure may have changed.",
       "Die Seite sieht nicht wie die Optionsliste aus: sie nennt zu wenige Optionen"},
      {"Programm fehlt", "Programm fehlt"},
  };
  for (const auto& [technical, german] : cases) EXPECT_EQ(app::german_cause(technical), german);
}

TEST(GermanCauses, OrdnerOeffnenWithoutAFileManagerSaysSoAndLogsTheSystemsWords) {
  WindowEnv env;
  // The prompter fails the folder opening with this message. The box shows the German cause, while
  // the log line keeps the system's words.
  env.prompter().open_failure = QStringLiteral("execv: No such file or directory");
  env.start();
  env.click("open_folder_button");
  const auto boxes = env.prompter().of_kind("error");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Konnte Ordner nicht öffnen\nKein Dateimanager gefunden");
  EXPECT_TRUE(contains(env.pane_lines("log_backup"), "Ordner öffnen fehlgeschlagen: execv: No such file or directory"));
}

}  // namespace
}  // namespace deckhort::test
