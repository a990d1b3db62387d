// The job pattern, the progress rules, log files, the backup list and closing while a job runs.

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <thread>

#include <QComboBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>

#include "app/app.h"
#include "app/backup_list.h"
#include "app/backup_selector.h"
#include "app/job_panel.h"
#include "app/job_runner.h"
#include "app/log_file.h"
#include "app/window_context.h"
#include "deckhort/backups/backup_metadata.h"
#include "deckhort/base/text.h"
#include "deckhort/platform/run_lock.h"
#include "window_env.h"

namespace deckhort::test {
namespace {

namespace fs = std::filesystem;

TEST(WindowProgress, PercentIsTruncatedAndEntriesFollowTheVerboseRule) {
  // A total of zero or below yields the empty optional, no step at all.
  EXPECT_FALSE(app::progress_step(1, 0, true));
  EXPECT_FALSE(app::progress_step(1, -3, true));
  // 29 of 100 gives 28, not 29: the percent is cut down, never rounded up, while 100 of 100 still
  // gives 100.
  EXPECT_EQ(app::progress_step(29, 100, true)->percent, 28);
  EXPECT_EQ(app::progress_step(100, 100, true)->percent, 100);
  // The percent is padded to three characters inside the brackets, then a space and the name.
  EXPECT_EQ(app::progress_entry(28, "a.mp3"), "[ 28%] a.mp3");
  EXPECT_EQ(app::progress_entry(5, "b"), "[  5%] b");
  EXPECT_EQ(app::progress_entry(100, "c"), "[100%] c");

  // Without verbose, only steps 1, 200, 400 and 450 of 450 make a log entry: the first, each
  // multiple of 200 and the last; with verbose every step does.
  std::vector<std::int64_t> logged;
  for (std::int64_t i = 1; i <= 450; ++i) {
    // Dereferencing is fine here, since a total of 450 always yields a step.
    if (app::progress_step(i, 450, false)->log_entry) logged.push_back(i);
    EXPECT_TRUE(app::progress_step(i, 450, true)->log_entry);
  }
  EXPECT_EQ(logged, (std::vector<std::int64_t>{1, 200, 400, 450}));
}

TEST(WindowLogFile, NameUsesFourDigitYearAndLocalTime) {
  // The time point is built from local calendar fields, so the expected name holds in any time
  // zone.
  const auto when = test::local_time(2025, 3, 14, 9, 5, 7);
  EXPECT_EQ(app::log_file_name("backup", when), "backup_2025-03-14_09-05-07.log");
}

TEST(WindowLogFile, EntriesAppendWithLineEndsAndUnencodableBytesBecomeQuestionMarks) {
  TempDir dir;
  const fs::path file = app::create_log_file(dir / "logs", "restore", std::chrono::system_clock::now());
  EXPECT_TRUE(fs::exists(file));
  app::append_log_entry(file, "eins\nzwei");
  // The lone \xFF byte is not valid UTF-8 and is written as ?, while the valid ä passes through.
  app::append_log_entry(file, "bad \xFF byte, gut: ä");
  // A newline inside one entry stays a line break, and each append ends with one line end.
  EXPECT_EQ(read_file(file), with_platform_line_ends("eins\nzwei\nbad ? byte, gut: ä\n"));
}

// A double click starts two runs in one second: each gets its own log, the first keeps its lines.
TEST(WindowLogFile, RunsOfTheSameSecondGetALogEach) {
  TempDir dir;
  const auto when = test::local_time(2025, 3, 14, 9, 5, 7);
  const fs::path first = app::create_log_file(dir / "logs", "backup", when);
  app::append_log_entry(first, "erster Lauf");
  // Same tag and same second: the second and third files get _2 and _3 instead of reusing the
  // first, whose line stays.
  const fs::path second = app::create_log_file(dir / "logs", "backup", when);
  const fs::path third = app::create_log_file(dir / "logs", "backup", when);
  EXPECT_EQ(first.filename(), "backup_2025-03-14_09-05-07.log");
  EXPECT_EQ(second.filename(), "backup_2025-03-14_09-05-07_2.log");
  EXPECT_EQ(third.filename(), "backup_2025-03-14_09-05-07_3.log");
  EXPECT_EQ(read_file(first), with_platform_line_ends("erster Lauf\n"));
  EXPECT_EQ(read_file(second), "");
  // Exactly three files, so no run overwrote another's log.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "logs"), fs::directory_iterator()), 3);
}

TEST(WindowJobs, ErrorEscapingTheBodyLogsFatalAndTraceShowsABoxAndResetsTheBar) {
  WindowEnv env;
  env.start();
  auto* pane = env.find<QPlainTextEdit>("log_backup");
  auto* bar = env.find<QProgressBar>("pb_backup");
  env.context().start_job({"backup", "Starte Test", env.find<app::JobPanel>("job_panel_backup"),
                            [](app::JobContext& job) {
                              job.progress(50, 100, "halb.txt");
                              job.set_operation("make_full_backup");
                              throw fs::filesystem_error("cannot copy", fs::path("/x/y"),
                                                         std::make_error_code(std::errc::permission_denied));
                            }});
  // Waits for both the error box and the job count reaching zero, since either could come first.
  ASSERT_TRUE(wait_until([&] { return !env.prompter().prompts.empty() && env.context().jobs().running() == 0; }));

  const auto lines = env.pane_lines("log_backup");
  // Four header lines come first: start text, app folder, log file and options; the body's entries
  // follow.
  ASSERT_GE(lines.size(), 7u);
  EXPECT_EQ(lines[0], "Starte Test");
  EXPECT_EQ(lines[1], "App-Verzeichnis: " + path_text(env.app_dir()));
  // rfind(x, 0) == 0 tests a prefix, since the log file name ends with a time stamp.
  EXPECT_EQ(lines[2].rfind("Logfile: " + path_text(env.logs() / "backup_"), 0), 0u) << lines[2];
  EXPECT_EQ(lines[3], "Optionen: longpaths=True continue_on_error=True verbose=True");
  EXPECT_EQ(lines[4], "[ 50%] halb.txt");
  EXPECT_EQ(lines[5].rfind("FATAL: filesystem_error('filesystem error: cannot copy", 0), 0u) << lines[5];
  const std::string all = pane->toPlainText().toStdString();
  // The operation named by set_operation appears somewhere in the pane after the failure.
  EXPECT_NE(all.find("make_full_backup"), std::string::npos) << all;
  // The bar is back at 0 after the failure, though the body had reached 50 %.
  EXPECT_EQ(bar->value(), 0);

  const Prompt box = env.prompter().prompts.back();
  EXPECT_EQ(box.title, "Fehler");
  EXPECT_NE(box.text.find("cannot copy"), std::string::npos);

  // The log file holds the same entries.
  const auto files = env.log_files();
  ASSERT_EQ(files.size(), 1u);
  // The file holds the pane's text plus a final line end, converted to the platform's line ends.
  EXPECT_EQ(read_file(files[0]), with_platform_line_ends(pane->toPlainText().toStdString() + "\n"));
}

TEST(WindowJobs, EntriesArriveInOrderFromSeveralThousandQuickLines) {
  WindowEnv env;
  env.start();
  env.context().start_job({"restore", "Start", env.find<app::JobPanel>("job_panel_restore"),
                            [](app::JobContext& job) {
                              for (int i = 1; i <= 5000; ++i) job.progress(i, 5000, "f" + std::to_string(i));
                              job.log("Ende");
                            }});
  ASSERT_TRUE(wait_until([&] { return env.context().jobs().running() == 0; }));
  const auto lines = env.pane_lines("log_restore");
  // Four header lines, 5000 progress entries and "Ende"; none dropped or merged.
  ASSERT_EQ(lines.size(), 4u + 5000u + 1u);
  for (int i = 1; i <= 5000; ++i) {
    const std::string expected = "f" + std::to_string(i);
    // substr(7) drops the "[ 28%] " prefix, seven characters; entry i sits at index 3 + i, so f1
    // is at 4, right after the headers.
    ASSERT_EQ(lines[3 + static_cast<std::size_t>(i)].substr(7), expected);
  }
  EXPECT_EQ(lines.back(), "Ende");
  // After a successful run the bar is reset to 0 as well.
  EXPECT_EQ(env.find<QProgressBar>("pb_restore")->value(), 0);
}

TEST(WindowBackupList, NewestFirstWithoutFilesAndHiddenFolders) {
  WindowEnv env;
  for (const char* name : {"25-03-13_23-59-59_PC", "25-03-14_10-00-00_PC", ".hidden", "Zzz"}) {
    fs::create_directories(env.backups() / name);
  }
  // A plain file with a backup-like name is not listed, and neither is the .hidden folder.
  write_file(env.backups() / "26-01-01_00-00-00_PC.txt", "not a folder");
  env.start();

  std::vector<std::string> names;
  for (const auto& folder : list_backup_folders(env.backups())) names.push_back(folder.name);
  // Names sort in descending order, so "Zzz" comes first: 'Z' (0x5A) sorts above '2' (0x32).
  EXPECT_EQ(names, (std::vector<std::string>{"Zzz", "25-03-14_10-00-00_PC", "25-03-13_23-59-59_PC"}));
  EXPECT_EQ(env.selector_items("restore_combo"), names);
  EXPECT_EQ(env.selector_items("backup_combo"), names);
  EXPECT_EQ(env.selection("restore_combo"), "Zzz");
}

TEST(WindowBackupList, ARefreshReplacesASelectionWhoseFolderHasGone) {
  WindowEnv env;
  fs::create_directories(env.backups() / "25-03-13_10-00-00_PC");
  fs::create_directories(env.backups() / "25-03-14_10-00-00_PC");
  env.start();
  auto* selector = env.find<app::BackupSelector>("restore_combo");
  ASSERT_EQ(selector->selection(), "25-03-14_10-00-00_PC");

  fs::remove_all(env.backups() / "25-03-14_10-00-00_PC");
  env.click("restore_refresh_button");
  EXPECT_EQ(env.selector_items("restore_combo"), (std::vector<std::string>{"25-03-13_10-00-00_PC"}));
  EXPECT_EQ(selector->selection(), "25-03-13_10-00-00_PC");
  // An empty placeholder shows that the replacement is a real choice, not a remembered name.
  EXPECT_EQ(selector->placeholderText().toStdString(), "");

  // A name that is not listed still shows, as the placeholder of no choice.
  selector->set_selection("25-03-14_10-00-00_PC");
  // A name absent from the list leaves the combo without a current item and shows the name as
  // placeholder instead.
  EXPECT_EQ(selector->currentText().toStdString(), "");
  EXPECT_EQ(selector->placeholderText().toStdString(), "25-03-14_10-00-00_PC");
}

BackupMetadata record(BackupKind kind, const std::string& started, bool complete) {
  BackupMetadata metadata;
  metadata.kind = kind;
  metadata.host = "STUDIO-PC";
  metadata.started = started;
  // 1288490189 bytes is 1.2 × 1024³, which the labels below expect as "1,2 GB".
  metadata.bytes = 1288490189;
  metadata.complete = complete;
  return metadata;
}

// Backups, snapshots and a migration's target backups share one name pattern: the entries say
// which is which, and the newest complete full backup is the one preselected.
TEST(WindowBackupList, EntriesTellBackupsApartAndTheNewestCompleteFullBackupIsPreselected) {
  WindowEnv env;
  // Listed newest first by name; the last folder has no record, so its entry shows the bare folder
  // name.
  const std::vector<std::pair<std::string, std::optional<BackupMetadata>>> folders = {
      {"25-03-14_12-00-00_STUDIO-PC", record(BackupKind::restore_snapshot, "2025-03-14T12:00:00+01:00", true)},
      {"25-03-14_11-00-00_STUDIO-PC", record(BackupKind::backup, "2025-03-14T11:00:00+01:00", false)},
      {"25-03-14_10-00-00_STUDIO-PC", record(BackupKind::backup, "2025-03-14T10:00:00+01:00", true)},
      {"25-03-13_09-00-00_STUDIO-PC", record(BackupKind::migration_target_backup, "2025-03-13T09:00:00+01:00", true)},
      {"25-03-01_08-00-00_OLD", std::nullopt},
  };
  for (const auto& [name, metadata] : folders) {
    fs::create_directories(env.backups() / name / "VirtualDJ");
    if (metadata) write_backup_metadata(env.backups() / name, *metadata);
  }
  env.start();
  for (const char* selector : {"restore_combo", "backup_combo"}) {
    SCOPED_TRACE(selector);
    auto* combo = env.find<QComboBox>(selector);
    std::vector<std::string> labels;
    for (int i = 0; i < combo->count(); ++i) labels.push_back(combo->itemText(i).toStdString());
    EXPECT_EQ(labels, (std::vector<std::string>{
                          "14.03.2025 12:00:00 · STUDIO-PC · Snapshot vor Wiederherstellung · 1,2 GB",
                          "14.03.2025 11:00:00 · STUDIO-PC · Vollsicherung · 1,2 GB (unvollständig)",
                          "14.03.2025 10:00:00 · STUDIO-PC · Vollsicherung · 1,2 GB",
                          "13.03.2025 09:00:00 · STUDIO-PC · Ziel-Sicherung vor Migration · 1,2 GB",
                          "25-03-01_08-00-00_OLD",
                      }));
    // The snapshot and the incomplete backup are passed over; the newest complete full backup is
    // chosen.
    EXPECT_EQ(env.selection(selector), "25-03-14_10-00-00_STUDIO-PC");
    // Preselection does not reorder the list: the snapshot stays on top.
    EXPECT_EQ(env.selector_items(selector).front(), "25-03-14_12-00-00_STUDIO-PC");
  }
}

TEST(WindowBackupList, AnIncompleteBackupIsNeverPreselected) {
  WindowEnv env;
  fs::create_directories(env.backups() / "25-03-14_11-00-00_PC" / "VirtualDJ");
  write_backup_metadata(env.backups() / "25-03-14_11-00-00_PC",
                        record(BackupKind::backup, "2025-03-14T11:00:00+01:00", false));
  env.start();
  // With only an incomplete backup, neither selector selects anything.
  EXPECT_EQ(env.selection("restore_combo"), "");
  EXPECT_EQ(env.selection("backup_combo"), "");
}

// Its record may say complete a moment before its run lets go: the lock decides.
TEST(WindowBackupList, ABackupWhoseRunHoldsItsLockSaysSoAndIsNeverPreselected) {
  WindowEnv env;
  for (const char* name : {"25-03-14_11-00-00_PC", "25-03-14_10-00-00_PC"}) {
    fs::create_directories(env.backups() / name / "VirtualDJ");
    write_backup_metadata(env.backups() / name, record(BackupKind::backup, "2025-03-14T10:00:00+01:00", true));
  }
  platform::RunLock lock;
  // Holds the lock file inside the newer backup for the rest of the test, as a running backup
  // would.
  ASSERT_FALSE(lock.acquire(env.backups() / "25-03-14_11-00-00_PC" / "deckhort-backup.lock"));
  env.start();
  auto* combo = env.find<QComboBox>("restore_combo");
  ASSERT_EQ(combo->count(), 2);
  // Entry 0 is the 11-00-00 folder, yet it shows 10:00:00 and STUDIO-PC: the label takes time and
  // host from the record, not from the folder name.
  EXPECT_EQ(combo->itemText(0).toStdString(), "14.03.2025 10:00:00 · STUDIO-PC · Vollsicherung · 1,2 GB (läuft gerade)");
  // The locked backup is skipped, so the older complete one is chosen in both selectors.
  EXPECT_EQ(env.selection("restore_combo"), "25-03-14_10-00-00_PC");
  EXPECT_EQ(env.selection("backup_combo"), "25-03-14_10-00-00_PC");
}

TEST(WindowJobs, ClosingDuringABackupStopsAfterTheCurrentFileAndLeavesNoHalfFile) {
  WindowEnv env;
  env.fill_vdj_for_a_long_job();
  app::App& app = env.start();
  env.prompter().answers.push_back(true);  // a folder of cache files only: backed up all the same
  env.click("start_backup_button");
  // Closed at once: the copy has only just begun and must stop long before the 1000th file.
  env.close_window();
  // Closing while a job runs leaves the window shown with a status message until the copies end.
  EXPECT_TRUE(app.isVisible()) << "closed before the job ended";
  EXPECT_EQ(app.statusBar()->currentMessage().toStdString(), "Wird beendet, sobald die laufenden Kopien fertig sind …");
  ASSERT_TRUE(wait_until([&] { return !app.isVisible(); }));
  EXPECT_EQ(env.context().jobs().running(), 0u);

  const auto backups = list_backup_folders(env.backups());
  ASSERT_EQ(backups.size(), 1u);
  // Every file that made it into the backup has its full 32768 bytes, and fewer than all 1000 were
  // copied.
  const std::size_t copied = count_whole_files(backups[0].folder / "VirtualDJ", WindowEnv::LONG_JOB_FILE_SIZE);
  EXPECT_LT(copied, std::size_t{WindowEnv::LONG_JOB_FILES});
}

}  // namespace
}  // namespace deckhort::test
