// What a linked backup compares on Windows: modification times in NTFS's steps of 100 ns, a
// link marked as one, and the identity of a folder (volume serial and file index) whatever
// path names it. Run under Wine by scripts/test-windows.

#include <windows.h>

#include <cwctype>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "deckhort/backups/backup.h"
#include "deckhort/base/text.h"
#include "deckhort/platform/file_state.h"
#include "deckhort/platform/hard_link.h"
#include "support/test_support.h"

namespace deckhort {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// 2023-11-14 22:13:20 UTC and 1,234,567 steps of 100 ns.
constexpr std::uint64_t TICKS = (1700000000ULL + 11644473600ULL) * 10000000ULL + 1234567ULL;

void set_write_time(const fs::path& file, std::uint64_t ticks) {
  const FILETIME time{static_cast<DWORD>(ticks & 0xFFFFFFFFU), static_cast<DWORD>(ticks >> 32)};
  const HANDLE handle = CreateFileW(file.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(SetFileTime(handle, nullptr, nullptr, &time));
  CloseHandle(handle);
}

// Making a symbolic link needs administrator rights or developer mode on Windows; Wine makes
// one it cannot follow when the target is named by a Windows path.
bool made_followable_link(const fs::path& link, const fs::path& target, bool folder) {
  if (!CreateSymbolicLinkW(link.c_str(), target.c_str(), folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0)) return false;
  const HANDLE followed = CreateFileW(link.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (followed == INVALID_HANDLE_VALUE) return false;
  CloseHandle(followed);
  return true;
}

TEST(WindowsFileState, TheModificationTimeKeepsItsStepsOf100NanosecondsAndALinkIsMarked) {
  TempDir dir;
  test::write_file(dir / "settings.xml", "<settings/>");
  set_write_time(dir / "settings.xml", TICKS);
  const auto state = platform::read_file_state(dir / "settings.xml");
  ASSERT_TRUE(state);
  EXPECT_EQ(state->modified_seconds, 1700000000);
  EXPECT_EQ(state->modified_nanoseconds, 123456700);
  EXPECT_FALSE(state->link);

  if (!made_followable_link(dir / "link.xml", dir / "settings.xml", false)) GTEST_SKIP() << "no symbolic links here";
  const auto through_link = platform::read_file_state(dir / "link.xml");
  ASSERT_TRUE(through_link);
  EXPECT_TRUE(through_link->link);
  EXPECT_TRUE(through_link->regular);
  EXPECT_EQ(through_link->modified_nanoseconds, 123456700);
}

TEST(WindowsFileIdentity, AFolderHasOneIdentityByEveryPathAndALinkedBackupToItIsRefused) {
  TempDir dir;
  const fs::path src = dir / "VirtualDJ";
  test::write_file(src / "settings.xml", "<settings/>");
  std::error_code ec;
  const auto identity = platform::read_target_identity(src, ec);
  ASSERT_TRUE(identity) << ec.message();
  std::wstring upper = src.native();
  for (wchar_t& c : upper) c = static_cast<wchar_t>(towupper(c));
  for (const fs::path& other : {fs::path(upper), src / "..\\VirtualDJ", fs::path(L"\\\\?\\" + src.native())}) {
    const auto same = platform::read_target_identity(other, ec);
    ASSERT_TRUE(same) << path_text(other);
    EXPECT_TRUE(same->same_file(*identity)) << path_text(other);
  }
  const auto another = platform::read_target_identity(dir.path(), ec);
  ASSERT_TRUE(another);
  EXPECT_FALSE(another->same_file(*identity));

  // The source named by another spelling, the real folder named as the previous backup.
  std::vector<std::string> logs;
  CopyOptions options;
  options.log_line = [&logs](const std::string& text) { logs.push_back(text); };
  const Result result = make_full_backup(fs::path(upper), dir / "backups", options, BackupKind::backup,
                                         {BackupLinking::Mode::link_dest, src, false});
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ(result.details.stats->linked, 0);
  bool refused = false;
  for (const std::string& line : logs)
    refused = refused || line.starts_with("Das Vergleichs-Backup liegt im gesicherten");
  EXPECT_TRUE(refused);

  // A link to the folder leads to it; the link itself is a name of its own.
  const fs::path second = dir / "second";
  if (!made_followable_link(second, src, true)) GTEST_SKIP() << "no symbolic links here";
  const auto followed = platform::read_target_identity(second, ec);
  ASSERT_TRUE(followed) << ec.message();
  EXPECT_TRUE(followed->same_file(*identity));
  EXPECT_TRUE(platform::read_file_identity(second, ec)->is_link);
}

}  // namespace
}  // namespace deckhort
