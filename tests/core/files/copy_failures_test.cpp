/*
 * Exercises how the copy engine reports what it cannot copy or list: copy_tree and safe_copy2 run
 * against a fifo, files and folders without permission bits, an over-long path, a file in the way
 * and a dangling link, while a Recorder captures every log line and progress call. Each expected
 * log line has the form "SKIP[reason] Kind(errno, 'text')", followed by a src line and a dst line
 * carrying lengths and existence flags. With continue-on-error off, the first failure is still
 * counted and logged before CopyFailure leaves the call. The last tests check the pieces
 * underneath: reason classification, CopyFailure::describe, the errno-to-kind table and CopyStats'
 * reason bookkeeping.
 */
#include <sys/stat.h>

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

// Returns the path's length as code_point_count measures it, as a decimal string, so expected log
// lines can splice in the same path_len figure the engine writes.
std::string length(const fs::path& path) { return std::to_string(code_point_count(path_text(path))); }

// The fifo is skipped while both regular files are copied. total counts every listed entry,
// skipped and copied alike (3 = 2 + 1), and failed stays 0 because a skip is not a failure.
TEST(CopyFailures, UncopyableSourceIsSkippedWithTheThreeLineTextAndTheRunGoesOn) {
  TempDir dir;
  write_file(dir / "src/a.txt", "a");
  test::make_fifo(dir / "src/pipe");
  write_file(dir / "src/z.txt", "z");
  Recorder recorder;

  const CopyStats stats = copy_tree(dir / "src", dir / "dst", recorder.options());

  EXPECT_EQ(stats.total, 3);
  EXPECT_EQ(stats.copied, 2);
  EXPECT_EQ(stats.skipped, 1);
  EXPECT_EQ(stats.failed, 0);
  // render_reasons prints the per-reason counts as {'REASON': count}.
  EXPECT_EQ(render_reasons(stats), "{'COPY_FAIL': 1}");
  const fs::path src = dir / "src/pipe";
  const fs::path dst = dir / "dst/pipe";
  ASSERT_NE(stats.examples_for("COPY_FAIL"), nullptr);
  // examples_for holds the source paths that were skipped under that reason.
  EXPECT_EQ(*stats.examples_for("COPY_FAIL"), std::vector<std::string>{path_text(src)});
  ASSERT_EQ(recorder.logs.size(), 1U);
#ifdef _WIN32
  // Windows' stand-in for the pipe is a file held open without sharing: a sharing violation,
  // with the system's own text.
  const std::string error = "PermissionError(13, '";
#else
  // On POSIX the error part ends with the kind's message and the path; the two lines after it are
  // checked separately below.
  const std::string error = "SpecialFileError('not a regular file: " + path_text(src) + "')\n";
#endif
  EXPECT_TRUE(recorder.logs[0].starts_with("SKIP[COPY_FAIL] " + error)) << recorder.logs[0];
  // name_len=4 is the length of "pipe". path_len uses code points, via the length helper. exists
  // and parent_exists describe the file system at the moment the line is logged.
  EXPECT_TRUE(recorder.logs[0].ends_with("\n  src: " + path_text(src) + " (name_len=4, path_len=" + length(src) +
                                         ", exists=True)\n  dst: " + path_text(dst) + " (path_len=" + length(dst) +
                                         ", parent_exists=True)"))
      << recorder.logs[0];
  EXPECT_EQ(recorder.progress.size(), 3U) << "a skipped file still gets its progress call";
  // Nothing at all is left at the destination for the skipped entry.
  EXPECT_FALSE(fs::exists(dst));
}

// The destination already holds a file under the same name. The fifo source fails, the old content
// survives, and files_below listing only settings.xml shows that no temporary file is left beside
// it.
TEST(CopyFailures, FailedReplacementKeepsTheOldFileAndLeavesNoTemporaryFile) {
  TempDir dir;
  test::make_fifo(dir / "src/settings.xml");
  write_file(dir / "dst/settings.xml", "years of settings");

  const CopyStats stats = copy_tree(dir / "src", dir / "dst");

  EXPECT_EQ(stats.skipped, 1);
  EXPECT_EQ(test::read_file(dir / "dst/settings.xml"), "years of settings");
  EXPECT_EQ(test::files_below(dir / "dst"), std::vector<std::string>{"settings.xml"});
}

// Permission bits do not deny reading on Windows; an unreadable source there is one held open
// without sharing (WindowsErrorCodes in tests/windows).
#ifndef _WIN32
TEST(CopyFailures, UnreadableFileReportsTheRealErrnoText) {
  // Root ignores permission bits, so the locked file would be copied and none of the expectations
  // would hold.
  if (test::running_as_root()) GTEST_SKIP() << "root reads every file";
  TempDir dir;
  write_file(dir / "src/locked.txt", "x");
  // perms::none clears every permission bit, so opening the file for reading fails with EACCES
  // (13).
  fs::permissions(dir / "src/locked.txt", fs::perms::none);
  Recorder recorder;

  const CopyStats stats = copy_tree(dir / "src", dir / "dst", recorder.options());

  EXPECT_EQ(stats.skipped, 1);
  ASSERT_EQ(recorder.logs.size(), 1U);
  // The system's error text appears verbatim inside the kind's parentheses.
  EXPECT_TRUE(recorder.logs[0].starts_with("SKIP[COPY_FAIL] PermissionError(13, 'Permission denied')\n"))
      << recorder.logs[0];
}
#endif

// Folder handles and permission bits: POSIX only.
#ifndef _WIN32
TEST(CopyFailures, FolderThatCannotBeListedIsSkippedUnderListFail) {
  TempDir dir;
  write_file(dir / "src/open.txt", "y");
  // According to the expected log, listing below Deep fails with errno 36 ('File name too long').
  const test::TooDeepFolder deep(dir / "src/Deep");
  Recorder recorder;

  const CopyStats stats = copy_tree(dir / "src", dir / "dst", recorder.options());

  EXPECT_EQ(stats.copied, 1);
  EXPECT_GE(stats.skipped, 1) << "the folder whose path is too long, counted like a file";
  // reason_count equal to skipped means every skip in this run is a listing failure; the regular
  // file is unaffected.
  EXPECT_EQ(stats.reason_count("LIST_FAIL"), stats.skipped);
  ASSERT_FALSE(recorder.logs.empty());
  // The expected src and dst paths end in a separator because they are built from "Deep/".
  EXPECT_TRUE(recorder.logs[0].starts_with("SKIP[LIST_FAIL] OSError(36, 'File name too long')\n  src: " +
                                           path_text(dir / "src/Deep/")))
      << recorder.logs[0];
  EXPECT_NE(recorder.logs[0].find("\n  dst: " + path_text(dir / "dst/Deep/")), std::string::npos);
}

TEST(CopyFailures, FolderWithoutReadPermissionIsSkippedUnderListFail) {
  if (test::running_as_root()) GTEST_SKIP() << "root lists every folder; the too-long path above holds for root";
  TempDir dir;
  write_file(dir / "src/Closed/hidden.txt", "x");
  write_file(dir / "src/open.txt", "y");
  fs::permissions(dir / "src/Closed", fs::perms::none);
  Recorder recorder;

  const CopyStats stats = copy_tree(dir / "src", dir / "dst", recorder.options());

  // hidden.txt is never listed, so total is 1 (open.txt alone). The unreadable folder still adds 1
  // to skipped without adding to total.
  EXPECT_EQ(stats.total, 1);
  EXPECT_EQ(stats.copied, 1);
  EXPECT_EQ(stats.skipped, 1);
  EXPECT_EQ(render_reasons(stats), "{'LIST_FAIL': 1}");
  EXPECT_EQ(*stats.examples_for("LIST_FAIL"), std::vector<std::string>{path_text(dir / "src/Closed")});
  const fs::path src = dir / "src/Closed";
  const fs::path dst = dir / "dst/Closed";
  ASSERT_EQ(recorder.logs.size(), 1U);
  // name_len=6 is the length of "Closed". parent_exists=False because dst itself does not exist
  // yet when this line is written.
  EXPECT_EQ(recorder.logs[0], "SKIP[LIST_FAIL] PermissionError(13, 'Permission denied')\n  src: " + path_text(src) +
                                  " (name_len=6, path_len=" + length(src) + ", exists=True)\n  dst: " +
                                  path_text(dst) + " (path_len=" + length(dst) + ", parent_exists=False)")
      << "listing failures are told before the first copy";
}
#endif

// Linux says ENOTDIR here; Windows says ERROR_PATH_NOT_FOUND, which is its own reason.
#ifndef _WIN32
TEST(CopyFailures, DestinationParentThatIsAFileCountsAsAFailedCopy) {
  // dst/Sub is a regular file, so writing dst/Sub/f.txt fails with ENOTDIR (20). That is
  // classified as COPY_FAIL, and the file in the way keeps its content.
  TempDir dir;
  write_file(dir / "src/Sub/f.txt", "x");
  write_file(dir / "dst/Sub", "a file in the way");
  Recorder recorder;

  const CopyStats stats = copy_tree(dir / "src", dir / "dst", recorder.options());

  EXPECT_EQ(stats.total, 1);
  EXPECT_EQ(stats.skipped, 1);
  EXPECT_EQ(render_reasons(stats), "{'COPY_FAIL': 1}");
  ASSERT_EQ(recorder.logs.size(), 1U);
  EXPECT_TRUE(recorder.logs[0].starts_with("SKIP[COPY_FAIL] NotADirectoryError(20, 'Not a directory')"))
      << recorder.logs[0];
  EXPECT_EQ(test::read_file(dir / "dst/Sub"), "a file in the way");
}
#endif

// Making a symbolic link on Windows needs administrator rights or developer mode.
#ifndef _WIN32
TEST(CopyFailures, BrokenLinkIsAFileThatCannotBeCopied) {
  // The link's target does not exist, so copying through it fails with ENOENT (2). The log reports
  // exists=False even though the link entry itself is present.
  TempDir dir;
  fs::create_directories(dir / "src");
  fs::create_symlink(dir / "nowhere", dir / "src/dangling");
  Recorder recorder;

  const CopyStats stats = copy_tree(dir / "src", dir / "dst", recorder.options());

  EXPECT_EQ(stats.total, 1);
  EXPECT_EQ(stats.skipped, 1);
  ASSERT_EQ(recorder.logs.size(), 1U);
  EXPECT_NE(recorder.logs[0].find("FileNotFoundError(2, 'No such file or directory')"), std::string::npos);
  EXPECT_NE(recorder.logs[0].find("exists=False)"), std::string::npos);
}
#endif

// Continue-on-error is off. The copy of a.txt succeeds; the fifo's failure updates stats and logs
// once before throwing, so both calls count: total 2, copied 1, skipped 1.
TEST(CopyFailures, WithoutContinueOnErrorTheFirstFailureIsRecordedThenRaised) {
  TempDir dir;
  write_file(dir / "src/a.txt", "a");
  test::make_fifo(dir / "src/b_pipe");
  write_file(dir / "src/Sub/c.txt", "c");
  Recorder recorder;
  CopyStats stats;
  const CopyOptions options = recorder.options(false);

  safe_copy2(dir / "src/a.txt", dir / "dst/a.txt", stats, options);
  EXPECT_THROW(safe_copy2(dir / "src/b_pipe", dir / "dst/b_pipe", stats, options), CopyFailure);
  EXPECT_EQ(stats.total, 2);
  EXPECT_EQ(stats.copied, 1);
  EXPECT_EQ(stats.skipped, 1);
  EXPECT_EQ(stats.reason_count("COPY_FAIL"), 1);
  ASSERT_NE(stats.examples_for("COPY_FAIL"), nullptr);
  EXPECT_EQ(recorder.logs.size(), 1U);

  // copy_tree under the same setting lets the first CopyFailure escape, after logging it once.
  Recorder tree_recorder;
  try {
    copy_tree(dir / "src", dir / "tree", tree_recorder.options(false));
    FAIL() << "the failure must leave copy_tree";
  } catch (const CopyFailure& failure) {
#ifdef _WIN32
    EXPECT_EQ(failure.kind(), "PermissionError") << "a sharing violation on Windows";
#else
    // On POSIX the thrown kind matches the SpecialFileError shown in the log line.
    EXPECT_EQ(failure.kind(), "SpecialFileError");
#endif
    EXPECT_FALSE(std::string(failure.what()).empty());
  }
  EXPECT_EQ(tree_recorder.logs.size(), 1U);
  EXPECT_TRUE(tree_recorder.logs[0].starts_with("SKIP[COPY_FAIL] "));
  // The exception leaves before the failing file's progress call would fire.
  for (const auto& call : tree_recorder.progress) EXPECT_NE(call.name, "b_pipe") << "the failing file gets no progress";
  // copy_tree walks a folder's files before its sub-folders, so Sub/c.txt always comes after
  // b_pipe and is never reached.
  EXPECT_FALSE(fs::exists(dir / "tree/Sub/c.txt")) << "the run ends at the failure";
}

// classify_copy_failure picks a reason from an optional error code and the entry's name. For codes
// 206 and 123, a 240-code-point name gives LONG_PATH, and 241 code points (240 plus ü, 242 bytes)
// give LONG_NAME, so the cut counts code points. Code 5 gives ACCESS_DENIED and 3 gives
// PATH_NOT_FOUND. Codes 2 and 32, and no code at all even with a long name, fall back to
// COPY_FAIL.
TEST(CopyFailures, ReasonCodesFollowTheWindowsErrorCode) {
  const std::string name240(240, 'n');
  const std::string name241 = std::string(240, 'n') + "ü";
  struct Case {
    std::optional<int> code;
    std::string name;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {206, name240, "LONG_PATH"},      {206, name241, "LONG_NAME"},   {123, name240, "LONG_PATH"},
      {123, name241, "LONG_NAME"},      {5, "a.txt", "ACCESS_DENIED"}, {3, "a.txt", "PATH_NOT_FOUND"},
      {2, "a.txt", "COPY_FAIL"},        {32, "a.txt", "COPY_FAIL"},    {std::nullopt, name241, "COPY_FAIL"},
      {std::nullopt, "a", "COPY_FAIL"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(classify_copy_failure(c.code, c.name), c.reason)
        << (c.code ? std::to_string(*c.code) : "none") << " with " << code_point_count(c.name) << " characters";
  }
}

// describe formats Kind(errno, 'text') and drops the errno when it is 0. failure_kind_for_errno
// gives named kinds for the four errnos tested, and OSError for ENOSPC.
TEST(CopyFailures, FailureTextsNameTheKindTheErrnoAndTheSystemText) {
  EXPECT_EQ(CopyFailure("PermissionError", 13, "Permission denied", std::nullopt, "m").describe(),
            "PermissionError(13, 'Permission denied')");
  EXPECT_EQ(CopyFailure("SpecialFileError", 0, "odd", std::nullopt, "m").describe(), "SpecialFileError('odd')");
  EXPECT_EQ(failure_kind_for_errno(EACCES), "PermissionError");
  EXPECT_EQ(failure_kind_for_errno(ENOENT), "FileNotFoundError");
  EXPECT_EQ(failure_kind_for_errno(EISDIR), "IsADirectoryError");
  EXPECT_EQ(failure_kind_for_errno(ENOTDIR), "NotADirectoryError");
  EXPECT_EQ(failure_kind_for_errno(ENOSPC), "OSError");
}

// add_reason counts every call but keeps only the first five example paths: p6 is counted and
// dropped. An empty path counts without creating an example list, so examples_for returns null.
// Reasons render in the order they were added (COPY_FAIL first), not alphabetically.
TEST(CopyStatsReasons, CountEveryReasonButKeepAtMostFiveExamples) {
  CopyStats stats;
  for (int i = 1; i <= 6; ++i) stats.add_reason("COPY_FAIL", "p" + std::to_string(i));
  stats.add_reason("ACCESS_DENIED", "");
  EXPECT_EQ(stats.reason_count("COPY_FAIL"), 6);
  EXPECT_EQ(*stats.examples_for("COPY_FAIL"), (std::vector<std::string>{"p1", "p2", "p3", "p4", "p5"}));
  EXPECT_EQ(stats.examples_for("ACCESS_DENIED"), nullptr);
  EXPECT_EQ(render_reasons(stats), "{'COPY_FAIL': 6, 'ACCESS_DENIED': 1}");
  EXPECT_EQ(stats.skipped, 0) << "add_reason leaves skipped to its caller";
}

}  // namespace
}  // namespace deckhort
