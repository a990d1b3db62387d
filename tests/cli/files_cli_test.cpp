/*
 * Runs deckhort-cli's file commands (backup, restore, migrate-folders, size, templates and --help)
 * and checks their messages, JSON results, exit statuses and what lands on disk. Most tests call
 * cli() and wait for it. The signal tests instead start the program through RunningCli, poll with
 * wait_for_file until copying is under way, signal it and then read the backup record it left.
 * Exit status 1 marks a failed result, 2 a usage error, and 4 a run that finished with files
 * skipped or was stopped by a signal. The named pipe and the signal tests are POSIX-only and are
 * left out on Windows.
 */
#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#endif

#include <chrono>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli_run.h"
#include "deckhort/backups/backup_metadata.h"
#include "support/test_support.h"

#ifndef _WIN32
// posix_spawn takes the environment explicitly; passing environ gives the child this process's
// own.
extern char** environ;
#endif

namespace deckhort {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::run_process;
using test::TempDir;
using test::write_file;

using test::cli;

#ifndef _WIN32
// deckhort-cli running in the background, its output going to files in `dir`, so that a test
// can signal it while it works.
class RunningCli {
 public:
  // The child opens both output files in place of descriptors 1 and 2 and truncates them, so an
  // earlier run in the same folder leaves no text behind.
  RunningCli(const fs::path& dir, std::vector<std::string> args) : out_(dir / "cli.out"), err_(dir / "cli.err") {
    args.insert(args.begin(), DECKHORT_CLI_PATH);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // argv points into args, which lives until posix_spawn has returned. The binary's path was put
    // first as argv[0].
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    // A failed spawn throws out of the constructor.
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) throw std::runtime_error("spawn");
    posix_spawn_file_actions_destroy(&actions);
  }
  ~RunningCli() {
    // A run still going when the object dies, for example after a failed assertion, is killed with
    // SIGKILL and reaped, so no process outlives the test.
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      wait();
    }
  }
  void signal(int number) const { ::kill(pid_, number); }
  // Blocks until the child ends and returns the raw status for WIFEXITED and WIFSIGNALED. pid_
  // becomes -1 so the destructor no longer kills or waits.
  int wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }
  std::string out() const { return test::read_file(out_); }
  // Polls the stderr file, rereading it whole every 200 microseconds, until the text appears;
  // returns false after a minute.
  bool wait_for_stderr(const std::string& text) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (err().find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
  }
  std::string err() const { return test::read_file(err_); }

 private:
  pid_t pid_ = -1;
  fs::path out_;
  fs::path err_;
};

// Waits (up to a minute) until some file below the folder satisfies the test.
template <typename Test>
bool wait_for_file(const fs::path& folder, Test test) {
  // The folder may not exist yet. The error code then ends the pass quietly, and the loop tries
  // again 200 microseconds later.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (std::chrono::steady_clock::now() < deadline) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      if (test(it->path())) return true;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return false;
}

// Names starting with .deckhort- mark files still being copied; none may be left once a run ends.
bool is_temporary(const fs::path& file) { return file.filename().string().starts_with(".deckhort-"); }

#endif

// A named pipe with invalid UTF-8 in its name: neither exists on Windows.
#ifndef _WIN32
TEST(FilesCli, BackupPrintsTheResultAndStreamsSkipTextsToStderr) {
  TempDir dir;
  write_file(dir / "vdj/settings.xml", "<settings/>");
  write_file(dir / "vdj/Sub/Grüße.txt", "x");
  // The byte 0xFF makes the name invalid UTF-8, and a pipe cannot be copied like a file. The
  // backup therefore meets it as its third file and skips it with COPY_FAIL.
  ASSERT_EQ(::mkfifo((dir / ("vdj/pipe\xff")).c_str(), 0644), 0);

  const auto out = cli({"--json", "backup", (dir / "vdj").string(), (dir / "backups").string()});

  // The other two files are copied, so the run reports ok true but exits 4 for the skip.
  ASSERT_EQ(out.exit_code, 4) << "done, but a file was skipped: " << out.err;
  const json result = json::parse(out.out);
  EXPECT_EQ(result["ok"], true);
  EXPECT_EQ(result["message"], "Backup abgeschlossen: 2/3 Dateien\nÜbersprungen: 1\nDetails: {'COPY_FAIL': 1}");
  EXPECT_EQ(result["details"]["stats"]["reasons"], json::parse(R"({"COPY_FAIL": 1})"));
  // The source folder's content lands under VirtualDJ inside the new backup folder, sub-folders
  // and non-ASCII names included.
  const fs::path backup_dir = result["details"]["backup_dir"].get<std::string>();
  EXPECT_EQ(test::read_file(backup_dir / "VirtualDJ/Sub/Grüße.txt"), "x");
  EXPECT_NE(out.err.find("SKIP[COPY_FAIL] "), std::string::npos);
  // The skip line shows the name with U+FFFD in place of the bad byte, while name_len counts raw
  // bytes: four for pipe plus the single 0xFF makes five.
  EXPECT_NE(out.err.find("pipe\xEF\xBF\xBD (name_len=5"), std::string::npos)
      << "invalid bytes shown as U+FFFD: " << out.err;
}
#endif

TEST(FilesCli, BackupOfAMissingFolderFailsAndCreatesNothing) {
  TempDir dir;
  write_file(dir / "not-a-folder", "a file");
  // A missing path and a plain file are refused alike with exit 1, and the backups root is never
  // created for either.
  for (const fs::path& source : {dir / "gone", dir / "not-a-folder"}) {
    const auto result = cli({"backup", source.string(), (dir / "backups").string()});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.out, "Quell-Ordner fehlt: " + source.string() + "\n");
  }
  EXPECT_FALSE(fs::exists(dir / "backups"));
}

TEST(FilesCli, RestoreReportsMissingFoldersWithExitStatusOne) {
  TempDir dir;
  write_file(dir / "backup/VirtualDJ/a.txt", "from backup");
  fs::create_directories(dir / "target");

  const auto missing = cli({"restore", (dir / "gone").string(), (dir / "target").string()});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.out, "Backup-Ordner fehlt: " + (dir / "gone").string() + "\n");

  // A snapshot of the target is made by default, so without --snapshot-root or --no-snapshot there
  // is nowhere to put it and the restore fails.
  const auto no_root = cli({"restore", (dir / "backup/VirtualDJ").string(), (dir / "target").string()});
  EXPECT_EQ(no_root.exit_code, 1);
  EXPECT_EQ(no_root.out, "snapshot_root ist leer, Snapshot kann nicht erstellt werden.\n");

  // With a snapshot root, the progress notice goes to stderr and the result names the snapshot.
  // With --no-snapshot that key is absent.
  const auto done = cli({"--json", "restore", (dir / "backup/VirtualDJ").string(), (dir / "target").string(),
                         "--snapshot-root", (dir / "snapshots").string()});
  ASSERT_EQ(done.exit_code, 0) << done.err;
  const json result = json::parse(done.out);
  EXPECT_TRUE(result["details"].contains("target_snapshot"));
  EXPECT_EQ(test::read_file(dir / "target/a.txt"), "from backup");
  EXPECT_NE(done.err.find("Erstelle Ziel-Snapshot (empfohlen)..."), std::string::npos);

  const auto plain =
      cli({"--json", "restore", "--no-snapshot", (dir / "backup/VirtualDJ").string(), (dir / "target").string()});
  EXPECT_EQ(plain.exit_code, 0);
  EXPECT_FALSE(json::parse(plain.out)["details"].contains("target_snapshot"));
}

// A restore from a backup that lacks files mixes its older copies with the target's newer ones.
TEST(FilesCli, RestoreFromAnIncompleteBackupIsRefusedUnlessForced) {
  TempDir dir;
  write_file(dir / "backup/VirtualDJ/a.txt", "from backup");
  write_file(dir / "target/a.txt", "mine");
  BackupMetadata record;
  record.started = "2025-03-14T10:00:00+01:00";
  record.stopped = true;
  // The record goes into the folder above VirtualDJ and marks the run as stopped, and the refusal
  // names that parent folder.
  write_backup_metadata(dir / "backup", record);
  const std::string refusal = "Backup unvollständig: sein Lauf wurde abgebrochen oder ist nicht fertig geworden (" +
                              (dir / "backup").string() +
                              "). Bitte ein vollständiges Backup wählen oder --force angeben.";

  // Named with or without a final separator.
  for (const std::string& backup : {(dir / "backup/VirtualDJ").string(), (dir / "backup/VirtualDJ/").string()}) {
    const auto refused = cli({"restore", "--no-snapshot", backup, (dir / "target").string()});
    EXPECT_EQ(refused.exit_code, 1) << refused.err;
    EXPECT_EQ(refused.out, refusal + "\n");
  }
  const auto as_json =
      cli({"--json", "restore", "--no-snapshot", (dir / "backup/VirtualDJ").string(), (dir / "target").string()});
  EXPECT_EQ(as_json.exit_code, 1);
  EXPECT_EQ(json::parse(as_json.out)["ok"], false);
  EXPECT_EQ(json::parse(as_json.out)["message"], refusal);
  // Refused restores leave the target's own file as it was, while --force copies the backup's file
  // over it.
  EXPECT_EQ(test::read_file(dir / "target/a.txt"), "mine");

  const auto forced =
      cli({"restore", "--no-snapshot", "--force", (dir / "backup/VirtualDJ").string(), (dir / "target").string()});
  EXPECT_EQ(forced.exit_code, 0) << forced.out << forced.err;
  EXPECT_EQ(test::read_file(dir / "target/a.txt"), "from backup");
}

// A destination that cannot be made is an expected failure: a result naming the folder and the
// reason, exit status 1, and the JSON document with --json. A file where a folder belongs
// stops root as well as anyone.
TEST(FilesCli, FoldersThatCannotBeMadeAreFailedResultsNamingTheFolder) {
  TempDir dir;
  write_file(dir / "vdj/a.txt", "mine");
  write_file(dir / "backup/VirtualDJ/a.txt", "from backup");
  write_file(dir / "backup/VirtualDJ/Mappers/m.xml", "from backup");
  write_file(dir / "blocker", "a file, not a folder");
  write_file(dir / "vdj/Mappers", "a file where a folder belongs");
  // Every case expects this text, naming the folder that was asked for and the reason.
  const auto not_made = [](const fs::path& folder) {
    return "Ordner kann nicht angelegt werden: " + folder.string() +
           " (ein Teil des Pfads ist eine Datei, kein Ordner)";
  };
  const std::string backup = (dir / "backup/VirtualDJ").string();
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // backup and templates meet the blocker file on the way to their folder, and restore meets it on
  // the way to its snapshot root. migrate-folders fails at vdj/Mappers, which is a file. Restore
  // adds that it did not start.
  const Case cases[] = {
      {{"backup", (dir / "vdj").string(), (dir / "blocker/backups").string()}, not_made(dir / "blocker/backups")},
      {{"restore", backup, (dir / "vdj").string(), "--snapshot-root", (dir / "blocker/snapshots").string()},
       not_made(dir / "blocker/snapshots") + "\nRestore nicht gestartet."},
      {{"migrate-folders", backup, (dir / "vdj").string(), "Mappers"}, not_made(dir / "vdj/Mappers")},
      {{"templates", "save", (dir / "blocker/templates").string(), "--name", "Club"},
       not_made(dir / "blocker/templates")},
      {{"templates", "list", (dir / "blocker/templates").string()}, not_made(dir / "blocker/templates")},
  };
  // Each case runs twice. Plain, the message ends with a newline on stdout. With --json prepended,
  // the same text without the newline is the message of a document with ok false.
  for (const Case& c : cases) {
    const auto plain = cli(c.args);
    EXPECT_EQ(plain.exit_code, 1) << c.args[0] << ": " << plain.err;
    EXPECT_EQ(plain.out, c.message + "\n") << c.args[0];
    std::vector<std::string> with_json = c.args;
    with_json.insert(with_json.begin(), "--json");
    const auto as_json = cli(with_json);
    EXPECT_EQ(as_json.exit_code, 1) << c.args[0];
    const json result = json::parse(as_json.out);
    EXPECT_EQ(result["ok"], false) << c.args[0];
    EXPECT_EQ(result["message"], c.message) << c.args[0];
  }
  // The snapshot failed first, so the restore never wrote into vdj.
  EXPECT_EQ(test::read_file(dir / "vdj/a.txt"), "mine") << "no restore without its snapshot";
}

TEST(FilesCli, MigrateFoldersAddOnlyAndUsageErrors) {
  TempDir dir;
  write_file(dir / "backup/Mappers/a.xml", "new");
  write_file(dir / "target/Mappers/a.xml", "old");

  // With --add-only the existing a.xml is not overwritten (DST_EXISTS), and Nope is not a folder
  // of the backup (NO_SUCH_FOLDER). The total counts only the one file found, giving 1 total, 0
  // copied and 2 skipped, with exit 4. The summary goes to stdout; each folder heading and skip
  // goes to stderr.
  const auto out =
      cli({"migrate-folders", "--add-only", (dir / "backup").string(), (dir / "target").string(), "Mappers", "Nope"});

  EXPECT_EQ(out.exit_code, 4) << "files were skipped";
  EXPECT_EQ(out.out,
            "Migration Ordner abgeschlossen.\nDateien gesamt: 1\nKopiert: 0\nÜbersprungen: 2\n"
            "Gründe: {'DST_EXISTS': 1, 'NO_SUCH_FOLDER': 1}\n");
  EXPECT_EQ(out.err, "== Migriere Ordner: Mappers\nSKIP[DST_EXISTS] a.xml\nSKIP[NO_SUCH_FOLDER] Nope\n");
  EXPECT_EQ(test::read_file(dir / "target/Mappers/a.xml"), "old");

  // Missing arguments are usage errors with status 2.
  EXPECT_EQ(cli({"migrate-folders"}).exit_code, 2);
  EXPECT_EQ(cli({"backup", "only-one-argument"}).exit_code, 2);
}

// POSIX signals.
#ifndef _WIN32
TEST(FilesCli, FirstSignalStopsAfterTheCurrentFileWithStatusFour) {
  TempDir dir;
  // A thousand files give the run enough to do that the signal arrives before it ends.
  for (int i = 0; i < 1000; ++i) write_file(dir / "vdj" / ("f" + std::to_string(i)), "x");
  // Each signal gets its own backups root, so the two runs do not mix.
  for (const int number : {SIGINT, SIGTERM}) {
    const fs::path root = dir / ("backups" + std::to_string(number));
    RunningCli run(dir.path(), {"--json", "backup", (dir / "vdj").string(), root.string()});
    // Waiting until a copied file shows up makes sure the backup has started before it is
    // signalled.
    ASSERT_TRUE(wait_for_file(root, [](const fs::path& file) { return file.filename().string().starts_with("f"); }));
    run.signal(number);
    const int status = run.wait();

    // The process must exit on its own. It finishes the file in hand and returns 4 with stopped
    // set and fewer than all 1000 copied, and the message names that count.
    ASSERT_TRUE(WIFEXITED(status)) << "the run ends on its own, not killed by the signal";
    EXPECT_EQ(WEXITSTATUS(status), 4) << run.err();
    const json result = json::parse(run.out());
    EXPECT_EQ(result["details"]["stopped"], true);
    const json& stats = result["details"]["stats"];
    EXPECT_EQ(stats["total"], 1000);
    EXPECT_LT(stats["copied"].get<int>(), 1000);
    EXPECT_EQ(result["message"],
              "Abgebrochen: " + std::to_string(stats["copied"].get<int>()) + " von 1000 Dateien kopiert.");
    for (const auto& entry : fs::recursive_directory_iterator(root)) EXPECT_FALSE(is_temporary(entry.path()));
    // The record on disk is readable and says the run stopped and is not complete.
    const BackupFolderInfo record = read_backup_folder(result["details"]["backup_dir"].get<std::string>());
    ASSERT_EQ(record.state, MetadataState::valid);
    EXPECT_TRUE(record.metadata->stopped);
    EXPECT_FALSE(record.metadata->complete);
  }
}

TEST(FilesCli, SecondSignalEndsAtOnceAndRemovesTheTemporaryFile) {
  TempDir dir;
  // A large file keeps the copy busy while the second signal arrives.
  write_file(dir / "vdj/big.bin", "");
  // 512 * 1024 * 1024 bytes, half a GiB, made by growing an empty file rather than writing it.
  fs::resize_file(dir / "vdj/big.bin", 512LL * 1024 * 1024);
  // Signals sent together merge into one, so the second waits for the notice of the first; on a
  // machine so fast that the copy ends in between, the run is tried again.
  bool ended_by_signal = false;
  // Each attempt uses a fresh root, and three attempts are allowed before the test fails.
  for (int attempt = 0; attempt < 3 && !ended_by_signal; ++attempt) {
    const fs::path root = dir / ("backups" + std::to_string(attempt));
    RunningCli run(dir.path(), {"backup", (dir / "vdj").string(), root.string()});
    // Only a temporary file directly inside VirtualDJ shows that big.bin is being copied at this
    // moment.
    ASSERT_TRUE(wait_for_file(
        root, [](const fs::path& file) { return is_temporary(file) && file.parent_path().filename() == "VirtualDJ"; }));
    run.signal(SIGINT);
    // The notice shows the first signal was handled; only then does the next one count as a second
    // signal.
    ASSERT_TRUE(run.wait_for_stderr("Abbruch angefordert: Ende, sobald die laufenden Kopien fertig sind."));
    run.signal(SIGINT);
    const int status = run.wait();
    // A second signal ends the process by SIGINT itself rather than with an exit status.
    ended_by_signal = WIFSIGNALED(status) && WTERMSIG(status) == SIGINT;
    // Even then the half-written temporary file must be gone.
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      EXPECT_FALSE(is_temporary(entry.path())) << entry.path();
    }
    // If the copy finished before the second signal, the run exited normally and the attempt is
    // repeated.
    if (!ended_by_signal) continue;
    // Nobody was left to write the figures, but the record still tells what happened.
    const auto backups = list_backup_folders(root);
    // Exactly one backup folder was started, and its record reads as valid, stopped and
    // incomplete.
    ASSERT_EQ(backups.size(), 1u);
    ASSERT_EQ(backups[0].state, MetadataState::valid);
    EXPECT_TRUE(backups[0].metadata->stopped);
    EXPECT_FALSE(backups[0].metadata->complete);
  }
  EXPECT_TRUE(ended_by_signal);
}

#endif

TEST(FilesCli, HelpNamesTheExitStatuses) {
  const auto help = cli({"--help"});
  // The help text lists exit status 4 with both of its causes.
  EXPECT_NE(help.out.find("  4  erledigt, aber Dateien übersprungen oder durch SIGINT/SIGTERM abgebrochen"),
            std::string::npos)
      << help.out;
}

// A typo in a script must not read as an empty VirtualDJ folder.
TEST(FilesCli, SizeOfAFolderThatIsNotThereFails) {
  TempDir dir;
  write_file(dir / "file", "not a folder");
  // A missing path and a plain file both fail with exit 1, in text and in JSON, rather than
  // reporting a size of zero.
  for (const fs::path& folder : {dir / "gone", dir / "file"}) {
    const auto plain = cli({"size", folder.string()});
    EXPECT_EQ(plain.exit_code, 1);
    EXPECT_EQ(plain.out, "Ordner fehlt: " + folder.string() + "\n");
    const auto as_json = cli({"--json", "size", folder.string()});
    EXPECT_EQ(as_json.exit_code, 1);
    EXPECT_EQ(json::parse(as_json.out)["ok"], false);
  }
}

TEST(FilesCli, SizeAndTemplates) {
  TempDir dir;
  write_file(dir / "v/a", std::string(1000, 'a'));
  write_file(dir / "v/Sub/b", std::string(536, 'b'));
  // 1000 + 536 = 1536 bytes in two files, one of them in a sub-folder; 1536 / 1024 gives 1.5 KB.
  EXPECT_EQ(json::parse(cli({"--json", "size", (dir / "v").string()}).out),
            json::parse(R"({"bytes": 1536, "text": "1.5 KB"})"));

  const auto saved = cli({"--json", "templates", "save", (dir / "t").string(), "--name", "  Mein Profil 2!  ", "--mode",
                          "minimum", "--include", "Mappers", "--include", "Playlists"});
  ASSERT_EQ(saved.exit_code, 0) << saved.err;
  // As this name shows, the file name is the template name trimmed, with spaces turned into
  // underscores and the exclamation mark dropped. The listing keeps the name as given.
  EXPECT_EQ(json::parse(saved.out)["path"], (dir / "t/Mein_Profil_2.json").string());
  const json listed = json::parse(cli({"--json", "templates", "list", (dir / "t").string()}).out);
  EXPECT_EQ(listed, json::parse(R"([{"name": "  Mein Profil 2!  ", "folder_mode": "minimum",
      "include_folders": ["Mappers", "Playlists"], "exclude_folders": [], "settings_selection": {}}])"));
}

}  // namespace
}  // namespace deckhort
