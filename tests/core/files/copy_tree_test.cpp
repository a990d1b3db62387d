/*
 * Checks copy_tree's walk and copy behaviour. It covers the order files are visited, the progress
 * and byte callbacks that order drives, and what each copy carries (content, times, permission
 * bits). It also covers what copy_tree leaves alone: empty folders, files only in the target,
 * links to folders, leftover temporary files. expected_order recomputes the walk from
 * directory_iterator, so the order test holds on any file system's listing order. Later tests
 * cover names with invalid UTF-8, a stop flag checked between files, and a file another thread
 * appends to while it is being copied.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "deckhort/base/text.h"
#include "deckhort/copy/copy_engine.h"
#include "deckhort/platform/copy_failure.h"
#include "files_test_util.h"

namespace deckhort {
namespace {

namespace fs = std::filesystem;
using test::Recorder;
using test::TempDir;
using test::write_file;

// The order the walk must produce, worked out from the file system's own listing order: a
// folder's files, then each sub-folder completely.
void expected_order(const fs::path& folder, std::vector<std::string>& names) {
  // Sub-folders are collected first and recursed into after the loop, so every file of a folder
  // comes before anything from its sub-folders. Links to folders fall into neither branch and are
  // dropped; links to files are kept. Only file names are recorded, to match progress_names.
  std::vector<fs::path> sub_folders;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.is_directory() && !entry.is_symlink()) {
      sub_folders.push_back(entry.path());
    } else if (!entry.is_directory()) {
      names.push_back(path_text(entry.path().filename()));
    }
  }
  for (const auto& sub : sub_folders) expected_order(sub, names);
}

// Nine files over three levels. Progress must report them in expected_order's sequence, with
// 1-based indexes and a fixed total of 9.
TEST(CopyTree, WalksFilesBeforeSubFoldersDepthFirstInListingOrder) {
  TempDir dir;
  const fs::path src = dir / "src";
  for (const char* file : {"a", "X/x1", "X/Y/y1", "Z/z1", "b", "X/x2", "Z/W/w1", "Z/z2", "c"}) {
    write_file(src / file, file);
  }
  Recorder recorder;
  const CopyStats stats = copy_tree(src, dir / "dst", recorder.options());

  std::vector<std::string> expected;
  expected_order(src, expected);
  EXPECT_EQ(recorder.progress_names(), expected);
  ASSERT_EQ(recorder.progress.size(), 9U);
  for (std::size_t i = 0; i < recorder.progress.size(); ++i) {
    // The index starts at 1: the first call carries 1 and the ninth carries 9.
    EXPECT_EQ(recorder.progress[i].index, static_cast<std::int64_t>(i) + 1);
    EXPECT_EQ(recorder.progress[i].total, 9);
  }
  EXPECT_EQ(stats.total, 9);
  EXPECT_EQ(stats.copied, 9);
  EXPECT_EQ(stats.skipped, 0);
  EXPECT_TRUE(stats.reasons.empty());
  EXPECT_TRUE(recorder.logs.empty());
  EXPECT_EQ(test::read_file(dir / "dst/X/Y/y1"), "X/Y/y1");
}

#ifndef _WIN32
// The byte total comes from listed sizes: 300 + 1000 + 0 + 300 for the link (its target's size) =
// 1600, and the fifo adds nothing. Five listed entries give five byte calls and five progress
// calls, paired by index, with done never decreasing.
TEST(CopyTree, ReportsBytesFromTheListedSizesBesideTheOldProgress) {
  TempDir dir;
  write_file(dir / "src/a", std::string(300, 'a'));
  write_file(dir / "src/Sub/b", std::string(1000, 'b'));
  write_file(dir / "src/Sub/empty", "");
  fs::create_symlink(dir / "src/a", dir / "src/link_to_a");  // counts its target's size
  test::make_fifo(dir / "src/pipe");                          // no size of its own, and skipped
  Recorder recorder;

  const CopyStats stats = copy_tree(dir / "src", dir / "dst", recorder.options());

  EXPECT_EQ(stats.skipped, 1);
  ASSERT_EQ(recorder.bytes.size(), 5U);
  ASSERT_EQ(recorder.progress.size(), 5U) << "the old callback still sees every file";
  std::int64_t previous = 0;
  for (std::size_t i = 0; i < recorder.bytes.size(); ++i) {
    EXPECT_EQ(recorder.bytes[i].index, recorder.progress[i].index);
    EXPECT_EQ(recorder.bytes[i].total, 1600);
    EXPECT_GE(recorder.bytes[i].done, previous);
    previous = recorder.bytes[i].done;
  }
  EXPECT_EQ(recorder.bytes.back().done, 1600) << "skipped files count as done, so the run reaches its total";
}

#endif

// POSIX permission bits; the Windows counterpart (read-only attribute, times) is in tests/windows.
#ifndef _WIN32
TEST(CopyTree, CarriesContentTimesAndPermissionBits) {
  // The file is 3 MiB plus 17 bytes of seeded pseudo-random data, so a copy that drops or repeats
  // any stretch cannot compare equal.
  TempDir dir;
  const fs::path file = dir / "src/Sub/big.bin";
  std::string content(3 * 1024 * 1024 + 17, '\0');
  std::mt19937 random(7);
  std::generate(content.begin(), content.end(), [&] { return static_cast<char>(random()); });
  write_file(file, content);
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  // utimensat takes access time first and modification time second. Different seconds and
  // nanoseconds for each catch a swap or truncation.
  const struct timespec times[2] = {{1600000000, 123456789}, {1500000000, 987654321}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);

  const CopyStats stats = copy_tree(dir / "src", dir / "dst");

  EXPECT_EQ(stats.copied, 1);
  const fs::path copy = dir / "dst/Sub/big.bin";
  struct stat info {};
  ASSERT_EQ(::stat(copy.c_str(), &info), 0);  // before reading, which may move the access time
  // The mask 07777 keeps the permission bits plus setuid, setgid and sticky, and drops the
  // file-type bits.
  EXPECT_EQ(info.st_mode & 07777, 0640U);
  EXPECT_EQ(info.st_atim.tv_sec, 1600000000);
  EXPECT_EQ(info.st_atim.tv_nsec, 123456789);
  EXPECT_EQ(info.st_mtim.tv_sec, 1500000000);
  EXPECT_EQ(info.st_mtim.tv_nsec, 987654321);
  EXPECT_EQ(test::read_file(copy), content);
}
#endif

// Empty has no files, so no dst/Empty is made, while Deep/Er appears only as f.txt's parent. The
// old copy is overwritten, and only_in_target.txt, absent from src, stays.
TEST(CopyTree, MakesFoldersOnlyAsParentsOfFilesAndDeletesNothing) {
  TempDir dir;
  fs::create_directories(dir / "src/Empty");
  write_file(dir / "src/Deep/Er/f.txt", "new");
  write_file(dir / "dst/Deep/Er/f.txt", "old");
  write_file(dir / "dst/only_in_target.txt", "keep");

  const CopyStats stats = copy_tree(dir / "src", dir / "dst");

  EXPECT_EQ(stats.copied, 1);
  EXPECT_FALSE(fs::exists(dir / "dst/Empty"));
  EXPECT_EQ(test::read_file(dir / "dst/Deep/Er/f.txt"), "new");
  EXPECT_EQ(test::read_file(dir / "dst/only_in_target.txt"), "keep");
  EXPECT_EQ(test::files_below(dir / "dst"), (std::vector<std::string>{"Deep/Er/f.txt", "only_in_target.txt"}))
      << "no temporary file may be left behind";
}

// A missing root and a root that is a regular file both give all-zero stats, no callbacks and no
// destination folder.
TEST(CopyTree, MissingOrNonFolderRootGivesAnEmptyRun) {
  TempDir dir;
  write_file(dir / "plain_file", "x");
  for (const fs::path& root : {dir / "missing", dir / "plain_file"}) {
    Recorder recorder;
    const CopyStats stats = copy_tree(root, dir / "dst", recorder.options());
    EXPECT_EQ(stats.total + stats.copied + stats.skipped + stats.failed, 0);
    EXPECT_TRUE(stats.reasons.empty());
    EXPECT_TRUE(stats.examples.empty());
    EXPECT_TRUE(recorder.progress.empty());
    EXPECT_TRUE(recorder.logs.empty());
  }
  EXPECT_FALSE(fs::exists(dir / "dst"));
}

// A source file whose name matches an existing destination folder is written inside it, as
// dst/Name/Name. Sub/Twice tries the same, but dst/Sub/Twice/Twice is itself a folder, so that
// write fails and the inner folder stays empty.
TEST(CopyTree, FileArrivingAtAnExistingFolderGoesIntoThatFolder) {
  TempDir dir;
  write_file(dir / "src/Name", "file content");
  fs::create_directories(dir / "dst/Name");
  // Only one level: a folder of the file's name inside that folder is in the way.
  write_file(dir / "src/Sub/Twice", "not copied");
  fs::create_directories(dir / "dst/Sub/Twice/Twice");
  Recorder recorder;

  const CopyStats stats = copy_tree(dir / "src", dir / "dst", recorder.options());

  EXPECT_EQ(stats.copied, 1);
  EXPECT_EQ(test::read_file(dir / "dst/Name/Name"), "file content");
  ASSERT_EQ(recorder.logs.size(), 1U);
#ifndef _WIN32
  EXPECT_EQ(render_reasons(stats), "{'COPY_FAIL': 1}");
  EXPECT_TRUE(recorder.logs[0].starts_with("SKIP[COPY_FAIL] IsADirectoryError(21, 'Is a directory')"))
      << recorder.logs[0];
#else
  // Windows refuses to open a folder as a file with "access denied".
  EXPECT_EQ(render_reasons(stats), "{'ACCESS_DENIED': 1}");
  EXPECT_TRUE(recorder.logs[0].starts_with("SKIP[ACCESS_DENIED] PermissionError(13, 'Access denied')"))
      << recorder.logs[0];
#endif
  EXPECT_TRUE(fs::is_empty(dir / "dst/Sub/Twice/Twice"));
}

// Making a symbolic link on Windows needs administrator rights or developer mode.
#ifndef _WIN32
TEST(CopyTree, LinksToFoldersAreNeitherEnteredNorCopiedAndLoopsEndTheWalk) {
  // link_to_folder points outside src and real/loop points back at src. Neither is entered, so
  // only the two file entries count, and link_to_file arrives as a regular file holding its
  // target's content.
  TempDir dir;
  const fs::path src = dir / "src";
  write_file(src / "real/inside.txt", "in");
  write_file(dir / "outside/secret.txt", "out");
  fs::create_directory_symlink(dir / "outside", src / "link_to_folder");
  fs::create_directory_symlink(src, src / "real/loop");
  fs::create_symlink(src / "real/inside.txt", src / "link_to_file");

  const CopyStats stats = copy_tree(src, dir / "dst");

  EXPECT_EQ(stats.total, 2);
  EXPECT_EQ(stats.copied, 2);
  EXPECT_EQ(test::files_below(dir / "dst"), (std::vector<std::string>{"link_to_file", "real/inside.txt"}));
  EXPECT_FALSE(fs::is_symlink(dir / "dst/link_to_file")) << "a link to a file is copied as the file";
  EXPECT_EQ(test::read_file(dir / "dst/link_to_file"), "in");
}
#endif

// The destination lies inside the source. Only the two files present at the start are counted and
// copied; the copies appearing under src/Copy are not copied again.
TEST(CopyTree, FilesArisingDuringTheRunAreNotCopied) {
  TempDir dir;
  write_file(dir / "src/a.txt", "a");
  write_file(dir / "src/Sub/b.txt", "b");

  const CopyStats stats = copy_tree(dir / "src", dir / "src/Copy");

  EXPECT_EQ(stats.total, 2);
  EXPECT_EQ(test::files_below(dir / "src/Copy"), (std::vector<std::string>{"Sub/b.txt", "a.txt"}));
}

TEST(CopyTree, NamesWithInvalidUtf8AndUmlautsAreCopied) {
  TempDir dir;
#ifdef _WIN32
  // Windows names are UTF-16 and cannot hold invalid bytes; a CJK name stands in.
  const std::string odd = "\xE6\x9B\xB2name.txt";
  write_file(dir / "src" / path_from_utf8(odd), "raw");
#else
  const std::string odd = std::string("bad\xff\xfe") + "name.txt";
  write_file(dir / "src" / odd, "raw");
#endif
  write_file(dir / "src" / path_from_utf8("Übergröße/Grüße.txt"), "umlaut");
  Recorder recorder;

  const CopyStats stats = copy_tree(dir / "src", dir / "dst", recorder.options());

  EXPECT_EQ(stats.copied, 2);
  // path_from_utf8 must reproduce the invalid bytes on POSIX, or this read would miss the file the
  // copy made.
  EXPECT_EQ(test::read_file(dir / "dst" / path_from_utf8(odd)), "raw");
  EXPECT_EQ(test::read_file(dir / "dst" / path_from_utf8("Übergröße/Grüße.txt")), "umlaut");
  const std::vector<std::string> names = recorder.progress_names();
  EXPECT_NE(std::find(names.begin(), names.end(), odd), names.end()) << "progress passes the name's bytes through";
}

// The progress callback sets stop when index 2 arrives. The flag is checked between files, so the
// run ends after the second file: copied 2, stopped true, while total keeps the 4 listed.
TEST(CopyTree, StopRequestEndsTheRunBetweenFilesAndSaysSo) {
  TempDir dir;
  for (const char* file : {"1", "2", "3", "4"}) write_file(dir / "src" / file, file);
  std::atomic<bool> stop{false};
  Recorder recorder;
  CopyOptions options = recorder.options();
  options.stop_requested = &stop;
  options.progress = [&](std::int64_t index, std::int64_t, const std::string&) {
    if (index == 2) stop = true;
  };

  const CopyStats stats = copy_tree(dir / "src", dir / "dst", options);

  EXPECT_TRUE(stats.stopped);
  EXPECT_EQ(stats.total, 4) << "the total stays the number of files listed";
  EXPECT_EQ(stats.copied, 2);
  EXPECT_EQ(test::files_below(dir / "dst").size(), 2U);

  // A stop that comes after the last file leaves a complete run.
  options.progress = [&](std::int64_t index, std::int64_t total, const std::string&) { stop = index == total; };
  stop = false;
  EXPECT_FALSE(copy_tree(dir / "src", dir / "dst2", options).stopped);
}

// The two .deckhort-…tmp files are neither counted nor copied, in the top folder or a sub-folder.
// .deckhort-notes.txt shares the prefix but not the .tmp ending, so it is copied: total 2.
TEST(CopyTree, LeftoverTemporaryFilesOfACrashAreNeverCopied) {
  TempDir dir;
  write_file(dir / "src/settings.xml", "kept");
  write_file(dir / "src/Sub/.deckhort-4711-3.tmp", std::string(1000, 'p'));
  write_file(dir / "src/.deckhort-1-0.tmp", "partial");
  write_file(dir / "src/.deckhort-notes.txt", "a file of the user's");

  const CopyStats stats = copy_tree(dir / "src", dir / "dst");

  EXPECT_EQ(stats.total, 2);
  EXPECT_EQ(test::files_below(dir / "dst"), (std::vector<std::string>{".deckhort-notes.txt", "settings.xml"}));
}

TEST(CopyTree, FileWrittenDuringItsCopyIsKeptAndNamed) {
  TempDir dir;
  const fs::path file = dir / "src/database.xml";
  write_file(file, std::string(8 * 1024 * 1024, 'd'));
  write_file(dir / "src/quiet.xml", "unchanged");
  // A writer appends while the copies run; a copy overlaps one of its writes within a few tries.
  std::atomic<bool> done{false};
  // The writer appends one byte per flushed write until done is set, so database.xml keeps growing
  // during each copy attempt.
  std::thread writer([&] {
    std::ofstream out(file, std::ios::binary | std::ios::app);
    while (!done) out.write("x", 1).flush();
  });
  CopyStats stats;
  Recorder recorder;
  // A copy catches a write only by chance, so the copy is retried up to 200 times until one run
  // reports CHANGED_DURING_COPY. The recorder is reset each time so logs hold only the last run.
  for (int attempt = 0; attempt < 200 && stats.reason_count("CHANGED_DURING_COPY") == 0; ++attempt) {
    recorder = Recorder();
    stats = copy_tree(dir / "src", dir / "dst", recorder.options());
  }
  // The writer is stopped and joined before the checks. A std::thread destroyed while still
  // joinable calls std::terminate.
  done = true;
  writer.join();

  EXPECT_EQ(stats.copied, 2) << "the changed file is copied all the same";
#ifdef _WIN32
  // CopyFileExW copies what the file holds when it reads it: an append after that shows only in
  // the check that follows, and the copy may end at the old size.
  EXPECT_GE(fs::file_size(dir / "dst/database.xml"), 8U * 1024 * 1024);
#else
  EXPECT_GT(fs::file_size(dir / "dst/database.xml"), 8U * 1024 * 1024) << "with the bytes appended meanwhile";
#endif
  // A changed file is neither skipped nor failed; it only adds a reason, an example and one log
  // line.
  EXPECT_EQ(stats.skipped, 0);
  EXPECT_EQ(stats.reason_count("CHANGED_DURING_COPY"), 1) << "and named once; the quiet file is not";
  EXPECT_EQ(*stats.examples_for("CHANGED_DURING_COPY"), std::vector<std::string>{path_text(file)});
  ASSERT_EQ(recorder.logs.size(), 1U);
  // The log line is the German user message followed by the file's path.
  EXPECT_EQ(recorder.logs[0],
            "Während des Kopierens geändert (VirtualDJ schreibt die Datei vielleicht gerade): " + path_text(file));
}

}  // namespace
}  // namespace deckhort
