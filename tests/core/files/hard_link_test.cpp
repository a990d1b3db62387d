// The hard-link and file-state seams: a link is a second name of the same data, failures are
// classified so a backup can fall back to a copy, and tests can make links fail.

#include "deckhort/platform/hard_link.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <cerrno>

#include "deckhort/platform/file_state.h"
#include "link_test_util.h"
#include "support/test_support.h"

namespace deckhort {
namespace {

namespace fs = std::filesystem;
using platform::LinkFailureReason;
using test::TempDir;
using test::write_file;

// create_hard_link and remove_name return an error code, so ASSERT_FALSE means success. The two
// identities then show that both names reach one file with a link count of 2. After a.bin is
// removed, the data is still readable through b.bin and its count drops back to 1.
TEST(HardLink, ASecondNameSharesTheDataAndRemovingOneNameKeepsTheOther) {
  TempDir dir;
  write_file(dir / "a.bin", "cue points");
  ASSERT_FALSE(platform::create_hard_link(dir / "a.bin", dir / "b.bin"));
  std::error_code ec;
  const auto a = platform::read_file_identity(dir / "a.bin", ec);
  const auto b = platform::read_file_identity(dir / "b.bin", ec);
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(a->same_file(*b));
  EXPECT_EQ(a->link_count, 2U);

  ASSERT_FALSE(platform::remove_name(dir / "a.bin"));
  EXPECT_FALSE(fs::exists(dir / "a.bin"));
  EXPECT_EQ(test::read_file(dir / "b.bin"), "cue points");
  EXPECT_EQ(platform::read_file_identity(dir / "b.bin", ec)->link_count, 1U);
}

TEST(HardLink, AnExistingNameIsNeverReplaced) {
  TempDir dir;
  write_file(dir / "a.bin", "new");
  write_file(dir / "b.bin", "old");
  // Both names exist before the call, so the link has to fail rather than overwrite b.bin. The
  // returned code is classified as name_taken, and b.bin still holds "old".
  const std::error_code error = platform::create_hard_link(dir / "a.bin", dir / "b.bin");
  EXPECT_EQ(platform::classify_link_error(error), LinkFailureReason::name_taken);
  EXPECT_EQ(test::read_file(dir / "b.bin"), "old");
}

// Each errno becomes a reason plus a permanence flag. Permanent reasons (another file system, not
// supported) hold for the whole destination. The others, such as too many links or a taken name,
// hold for one file only. Every reason must also have a non-empty text.
TEST(HardLink, FailuresAreClassifiedByWhatTheyMeanForTheNextFile) {
  struct Case {
    int error;
    LinkFailureReason reason;
    bool permanent;
  };
  const Case cases[] = {
      {EXDEV, LinkFailureReason::other_file_system, true},  // another drive
      {EPERM, LinkFailureReason::not_supported, true},      // vfat and exfat on Linux
      {EOPNOTSUPP, LinkFailureReason::not_supported, true},
      {EMLINK, LinkFailureReason::too_many_links, false},  // this file only
      {EACCES, LinkFailureReason::access_denied, false},
      {EEXIST, LinkFailureReason::name_taken, false},
      {ENOENT, LinkFailureReason::source_missing, false},
      {EIO, LinkFailureReason::other, false},
  };
  for (const Case& c : cases) {
    const auto reason = platform::classify_link_error(std::error_code(c.error, std::generic_category()));
    EXPECT_EQ(reason, c.reason) << c.error;
    EXPECT_EQ(platform::link_failure_is_permanent(reason), c.permanent) << c.error;
    EXPECT_FALSE(platform::link_failure_text(reason).empty());
  }
}

TEST(HardLink, AScopedFailureFailsTheNamesItAppliesToAndEndsWithItsScope) {
  TempDir dir;
  write_file(dir / "a.bin", "x");
  {
    // While fat lives, a link whose new name passes the predicate fails with EPERM and creates
    // nothing, and any other name links as usual.
    const platform::ScopedLinkFailure fat(std::error_code(EPERM, std::generic_category()),
                                          [](const fs::path& name) { return name.filename() == "fails.bin"; });
    EXPECT_EQ(platform::create_hard_link(dir / "a.bin", dir / "fails.bin"), std::errc::operation_not_permitted);
    EXPECT_FALSE(fs::exists(dir / "fails.bin"));
    EXPECT_FALSE(platform::create_hard_link(dir / "a.bin", dir / "works.bin"));
  }
  // Once the block has closed and fat is destroyed, the same name that failed inside it links
  // normally.
  EXPECT_FALSE(platform::create_hard_link(dir / "a.bin", dir / "fails.bin"));
}

// Symbolic links: MinGW's std::filesystem cannot make them (and Windows lets only administrators).
#ifndef _WIN32
TEST(HardLink, ALinkIsDescribedNotFollowedAndLosesOnlyItself) {
  TempDir dir;
  write_file(dir / "outside" / "keep.txt", "precious");
  fs::create_directory_symlink(dir / "outside", dir / "link");
  std::error_code ec;
  // The name points at a folder, yet it is reported as a link and not as a folder, so
  // read_file_identity describes the link itself instead of following it.
  const auto identity = platform::read_file_identity(dir / "link", ec);
  ASSERT_TRUE(identity);
  EXPECT_TRUE(identity->is_link);
  EXPECT_FALSE(identity->is_folder);
  // Removing the link takes away only the name, and the file in the folder it pointed to keeps its
  // content.
  ASSERT_FALSE(platform::remove_name(dir / "link"));
  EXPECT_EQ(test::read_file(dir / "outside" / "keep.txt"), "precious");
  // A missing path yields no identity and sets ec, which the check below relies on.
  EXPECT_FALSE(platform::read_file_identity(dir / "missing", ec));
  EXPECT_TRUE(ec);
}
#endif

// Permission bits and symbolic links are POSIX's (making a link needs administrator rights on
// Windows); the Windows counterpart of the read-only attribute is in tests/windows.
#ifndef _WIN32
TEST(FileState, ReadsSizeModificationSecondAndPermissionBitsThroughLinks) {
  TempDir dir;
  write_file(dir / "a.bin", "12345");
  // Setting the nanoseconds to 999999999 makes rounding up visible, since the expected second
  // below stays 1700000000.
  test::set_modified(dir / "a.bin", 1700000000, 999999999);
  ::chmod((dir / "a.bin").c_str(), 0640);
  fs::create_symlink(dir / "a.bin", dir / "link");
  // The file and a symlink to it must give the same size, second and bits, so read_file_state
  // follows links, unlike read_file_identity.
  for (const char* name : {"a.bin", "link"}) {
    const auto state = platform::read_file_state(dir / name);
    ASSERT_TRUE(state) << name;
    EXPECT_EQ(state->size, 5);
    EXPECT_EQ(state->modified_seconds, 1700000000) << "rounded down, never up";
    EXPECT_EQ(state->permissions, 0640U);
    EXPECT_TRUE(state->regular);
  }
  EXPECT_FALSE(platform::read_file_state(dir / "missing"));
  // The temporary folder exists and gives a state, but it is not marked regular.
  EXPECT_FALSE(platform::read_file_state(dir.path())->regular);
}
#endif

}  // namespace
}  // namespace deckhort
