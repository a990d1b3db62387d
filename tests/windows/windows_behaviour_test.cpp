// The Windows behaviour through real Windows calls: run under Wine by scripts/test-windows.
// Where Wine is known to behave differently from Windows, the test says so.

#include <windows.h>

#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "deckhort/backups/backup.h"
#include "deckhort/backups/restore.h"
#include "deckhort/backups/templates.h"
#include "deckhort/base/text.h"
#include "deckhort/copy/copy_engine.h"
#include "deckhort/options_catalog/file_lock.h"
#include "deckhort/platform/copy_failure.h"
#include "deckhort/platform/file_io.h"
#include "deckhort/platform/system.h"
#include "deckhort/platform/vdj_paths.h"
#include "support/test_support.h"
#include "windows_test_support.h"

namespace deckhort {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::TempDir;

// The value comes back as stored, with no expansion. A missing value, or one that is not text,
// yields nothing, as the test below checks.
std::optional<fs::path> registry_home_folder() {
  return platform::read_current_user_registry_text(L"Software\\VirtualDJ", L"HomeFolder");
}

TEST(WindowsRegistry, HomeFolderIsTakenAsTypedAndAnExpandableTextStaysUnexpanded) {
  // The saved value puts a developer's real HomeFolder back when the test ends, so the test may
  // overwrite or delete it freely.
  const test::SavedVirtualDjValue home_folder(L"HomeFolder");
  home_folder.set(REG_SZ, L"D:\\DJ\\VirtualDJ");
  EXPECT_EQ(registry_home_folder(), fs::path(L"D:\\DJ\\VirtualDJ"));
  home_folder.set(REG_EXPAND_SZ, L"%USERPROFILE%\\Musik\\VirtualDJ");
  EXPECT_EQ(registry_home_folder(), fs::path(L"%USERPROFILE%\\Musik\\VirtualDJ"));
  // set_number stores a REG_DWORD, so the read must come back empty rather than turning the number
  // into text.
  home_folder.set_number(1);
  EXPECT_FALSE(registry_home_folder()) << "a number is no text";
  home_folder.remove();
  EXPECT_FALSE(registry_home_folder());
}

TEST(WindowsHomeFolder, RegistryThenTheEnvironmentsCandidatesThroughTheRealSystem) {
  const test::SavedVirtualDjValue home_folder(L"HomeFolder");
  // Each SavedVariable restores its variable at scope end, so the test can point these four at the
  // temporary folder or clear them.
  const test::SavedVariable local("LOCALAPPDATA"), profile("USERPROFILE"), roaming("APPDATA"), home("HOME");
  TempDir dir;
  test::set_environment("LOCALAPPDATA", path_text(dir / "local"));
  test::set_environment("USERPROFILE", path_text(dir / "profile"));
  test::set_environment("APPDATA", path_text(dir / "roaming"));
  // Wine hands the Linux HOME to Windows programs; Windows has none.
  test::set_environment("HOME", std::nullopt);
  // The registered folder is set first but created last, so every step before it shows that a
  // registered folder that is missing falls through.
  home_folder.set(REG_SZ, (dir / "registered").native());

  // The candidates are created from the one found last to the one found first, and each new one
  // must win: registry, LOCALAPPDATA, profile Documents, profile Dokumente, APPDATA.
  fs::create_directories(dir / "roaming/VirtualDJ");
  EXPECT_EQ(find_vdj_homefolder(), dir / "roaming/VirtualDJ") << "a registered folder that is missing falls through";
  fs::create_directories(dir / "profile/Dokumente/VirtualDJ");
  EXPECT_EQ(find_vdj_homefolder(), dir / "profile/Dokumente/VirtualDJ");
  fs::create_directories(dir / "profile/Documents/VirtualDJ");
  EXPECT_EQ(find_vdj_homefolder(), dir / "profile/Documents/VirtualDJ");
  fs::create_directories(dir / "local/VirtualDJ");
  EXPECT_EQ(find_vdj_homefolder(), dir / "local/VirtualDJ");
  fs::create_directories(dir / "registered");
  EXPECT_EQ(find_vdj_homefolder(), dir / "registered");

  home_folder.remove();
  // With the registry value gone, these three cleared and HOME cleared above, no candidate
  // remains, so the search throws.
  for (const char* name : {"LOCALAPPDATA", "USERPROFILE", "APPDATA"}) test::set_environment(name, std::nullopt);
  EXPECT_THROW(find_vdj_homefolder(), VdjFolderNotFound);
}

TEST(WindowsLongPaths, AFileDeeperThan260CharactersIsBackedUpAndRestoredThroughTheLongForm) {
  TempDir dir;
  const fs::path vdj = fs::absolute(dir / "VirtualDJ");
  fs::path relative;
  // Six parts of 50 letters each make the relative path alone longer than 300 characters, so the
  // full path passes 260 whatever the temporary folder's length.
  for (char letter : std::string("abcdef")) relative /= std::string(50, letter);
  relative /= "cue points.xml";
  const fs::path deep = vdj / relative;
  ASSERT_GT(deep.native().size(), 260U);
  fs::create_directories(vdj);
  // CreateDirectoryW makes only the last folder of a path, so the folders are made one level at a
  // time, each in the "\\?\" form to reach past MAX_PATH.
  for (fs::path folder = vdj; const fs::path& part : relative.parent_path()) {
    folder /= part;
    ASSERT_TRUE(CreateDirectoryW(test::long_form(folder).c_str(), nullptr)) << GetLastError();
  }
  {
    // The stream is opened through the long form as well, since the plain deep path lies past the
    // limit.
    std::ofstream out(fs::path(test::long_form(deep)), std::ios::binary);
    out << "years of cue points";
    ASSERT_TRUE(out.good());
  }

  const Result backup = make_full_backup(vdj, dir / "backups");
  ASSERT_TRUE(backup.details.stats);
  // One copied and none skipped shows the backup reached the deep file instead of skipping it.
  EXPECT_EQ(backup.details.stats->copied, 1) << backup.message;
  EXPECT_EQ(backup.details.stats->skipped, 0) << backup.message;
  // The backup folder arrives as UTF-8 text; the copy lies in its VirtualDJ folder, made absolute
  // because long_form only prefixes the path.
  const fs::path backed_up = fs::absolute(path_from_utf8(*backup.details.backup_dir) / "VirtualDJ");
  EXPECT_EQ(test::read_file(test::long_form(backed_up / relative)), "years of cue points");

  const fs::path target = fs::absolute(dir / "target");
  fs::create_directories(target);
  const Result restored = restore_full_backup({backed_up, target, false, std::nullopt});
  ASSERT_TRUE(restored.ok) << restored.message;
  EXPECT_EQ(test::read_file(test::long_form(target / relative)), "years of cue points");
}

// The Windows error code of each failing call reaches the copy failure and its reason.
TEST(WindowsErrorCodes, RealFailuresCarryTheirCodeAndReason) {
  TempDir dir;
  test::write_file(dir / "src/a.txt", "a");
  test::write_file(dir / "dst/read-only.txt", "old");
  // dst/Sub is made a folder, with a folder a.txt inside it, so the case naming dst/Sub as
  // destination finds a folder where the file should go.
  fs::create_directories(dir / "dst/Sub/a.txt");
  // The read-only destination must refuse the overwrite with ERROR_ACCESS_DENIED; the attribute is
  // cleared at the end so the file can be deleted with the folder.
  SetFileAttributesW((dir / "dst/read-only.txt").c_str(), FILE_ATTRIBUTE_READONLY);
  // Share mode 0 keeps every other opener out until CloseHandle below, so the copy's open of the
  // source meets ERROR_SHARING_VIOLATION. CREATE_NEW makes the file.
  const HANDLE held = CreateFileW((dir / "src/held.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  struct Case {
    const char* what;
    fs::path src;
    fs::path dst;
    int code;
    const char* reason;
  };
  // Codes and reasons do not map one to one: a missing file and a sharing violation both count as
  // COPY_FAIL, an invalid name as LONG_PATH.
  const Case cases[] = {
      {"source folder missing", dir / "gone/a.txt", dir / "dst/a.txt", ERROR_PATH_NOT_FOUND, "PATH_NOT_FOUND"},
      {"source file missing", dir / "src/gone.txt", dir / "dst/gone.txt", ERROR_FILE_NOT_FOUND, "COPY_FAIL"},
      {"destination read-only", dir / "src/a.txt", dir / "dst/read-only.txt", ERROR_ACCESS_DENIED, "ACCESS_DENIED"},
      {"a folder of the name in the destination folder", dir / "src/a.txt", dir / "dst/Sub", ERROR_ACCESS_DENIED,
       "ACCESS_DENIED"},
      {"source held open by another", dir / "src/held.txt", dir / "dst/held.txt", ERROR_SHARING_VIOLATION,
       "COPY_FAIL"},
      {"name Windows does not allow", dir / "src/a.txt", dir / "dst/a*b.txt", ERROR_INVALID_NAME, "LONG_PATH"},
  };
  // Probed in the same folder because, under Wine as root, the read-only case would copy
  // successfully and the case is skipped.
  const bool read_only_enforced = test::read_only_attribute_enforced(dir.path());
  for (const Case& c : cases) {
    if (c.dst.filename() == "read-only.txt" && !read_only_enforced) continue;  // Wine as root: see the helper
    // Fresh stats per case make each expected count of 1 belong to that case alone. With
    // continue_on_error off, the test expects safe_copy2 to throw a CopyFailure carrying the code.
    CopyStats stats;
    CopyOptions options;
    options.continue_on_error = false;
    try {
      safe_copy2(c.src, c.dst, stats, options);
      ADD_FAILURE() << c.what << ": the copy succeeded";
    } catch (const CopyFailure& failure) {
      EXPECT_EQ(failure.windows_code(), c.code) << c.what << ": " << failure.what();
    }
    // The reason is checked outside the catch: it must be counted in the stats even though the
    // copy threw.
    EXPECT_EQ(stats.reason_count(c.reason), 1) << c.what << ": " << render_reasons(stats);
  }
  CloseHandle(held);
  // Only where the attribute held does the file still read "old", proving a refused copy left it
  // untouched.
  if (read_only_enforced) {
    EXPECT_EQ(test::read_file(dir / "dst/read-only.txt"), "old");
  }
  SetFileAttributesW((dir / "dst/read-only.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(WindowsReplace, AnExistingFileIsReplacedWholeAndAFailedReplaceKeepsIt) {
  TempDir dir;
  const fs::path target = dir / "settings.xml";
  test::write_file(target, "old settings");
  write_file_atomically(target, "new settings");
  EXPECT_EQ(test::read_file(target), "new settings");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1) << "no temporary left";

  // VirtualDJ keeps settings.xml open without delete sharing while it runs: the rename over it
  // fails, and the old file stays whole.
  const HANDLE open_by_virtualdj = CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(open_by_virtualdj, INVALID_HANDLE_VALUE);
  // The handle shares reading and writing but not deletion, so the replace must fail; afterwards
  // the old content stays and no temporary is left beside it.
  EXPECT_THROW(write_file_atomically(target, "would be lost"), Error);
  CloseHandle(open_by_virtualdj);
  EXPECT_EQ(test::read_file(target), "new settings");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1) << "no temporary left";
}

// The window lists backups while a job rewrites their metadata: a reader that lets go soon
// only delays the replace.
TEST(WindowsReplace, AReaderThatLetsGoSoonOnlyDelaysTheReplace) {
  TempDir dir;
  const fs::path target = dir / "deckhort-backup.json";
  test::write_file(target, "started");
  // Like a listing window, the reader shares everything but deletion and is closed 200 ms later on
  // another thread, so write_file_atomically must keep trying at least that long.
  const HANDLE reader = CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  std::thread lets_go([reader] {
    Sleep(200);
    CloseHandle(reader);
  });
  EXPECT_NO_THROW(write_file_atomically(target, "complete"));
  // Joined before the read, so the handle is surely closed and the thread ends before the test
  // returns.
  lets_go.join();
  EXPECT_EQ(test::read_file(target), "complete");
}

TEST(WindowsCatalogLock, ASecondProcessHoldingTheLockKeepsTheWriterWaiting) {
  TempDir dir;
  const fs::path catalog = dir / "config/options_catalog.json";
  // The child is this same executable with --hold-lock, which main turns into hold_catalog_lock.
  // The path is quoted so spaces survive the command line.
  test::SecondProcess holder(L"--hold-lock \"" + catalog.native() + L"\"");
  // Waiting for "locked" ensures the child holds the lock before the writer tries; otherwise the
  // writer could win and the test would prove nothing.
  ASSERT_TRUE(holder.wait_for_line("locked"));

  // Atomic because the writer thread sets it while the main thread reads it.
  std::atomic<bool> acquired{false};
  std::thread writer([&] {
    const catalog_internal::CatalogWriteLock lock(catalog);
    acquired = true;
  });
  // 300 ms gives the writer time to get through if the lock did not hold; a pause, not a proof.
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(acquired) << "LockFileEx of the other process must keep this one out";
  // Closing the child's input ends its read loop, so it returns 0 and lets the lock go; only then
  // may the writer finish.
  EXPECT_EQ(holder.release(), 0);
  writer.join();
  EXPECT_TRUE(acquired);
}

TEST(WindowsAttributes, TheReadOnlyAttributeAndTheTimesAreCopied) {
  TempDir dir;
  const fs::path src = dir / "src/locked cue.xml";
  test::write_file(src, "cues");
  FILETIME old_time{};
  // Only the high part is set, the low part stays zero. The same value goes in as last access and
  // last write time, and both parts are compared on the copy.
  old_time.dwHighDateTime = 0x01D00000;  // 2014
  const HANDLE file = CreateFileW(src.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  SetFileTime(file, nullptr, &old_time, &old_time);
  CloseHandle(file);
  SetFileAttributesW(src.c_str(), FILE_ATTRIBUTE_READONLY);

  // copy_tree must carry both the read-only attribute and the exact write time, down to each
  // 32-bit half.
  const CopyStats stats = copy_tree(dir / "src", dir / "dst");
  EXPECT_EQ(stats.copied, 1);
  const fs::path copy = dir / "dst/locked cue.xml";
  WIN32_FILE_ATTRIBUTE_DATA copied{};
  ASSERT_TRUE(GetFileAttributesExW(copy.c_str(), GetFileExInfoStandard, &copied));
  EXPECT_NE(copied.dwFileAttributes & FILE_ATTRIBUTE_READONLY, 0U);
  EXPECT_EQ(copied.ftLastWriteTime.dwHighDateTime, old_time.dwHighDateTime);
  EXPECT_EQ(copied.ftLastWriteTime.dwLowDateTime, old_time.dwLowDateTime);
  // The attribute is cleared on both files so they can be removed with the temporary folder.
  for (const fs::path& path : {src, copy}) SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(WindowsLineEnds, TextFilesTheToolWritesEndLinesWithCrLf) {
  TempDir dir;
  MigrationTemplate tpl;
  tpl.name = "Club";
  tpl.include_folders = {"Plugins", "Sampler"};
  // The file is read as written, so line ends are seen unchanged. The check below ensures at least
  // one CRLF, so the loop cannot pass on an empty text.
  const std::string text = test::read_file(save_template(dir.path(), tpl).file);
  EXPECT_NE(text.find("\r\n"), std::string::npos);
  for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1)) {
    // A line feed at position 0 would have no character before it, so this guards text[at - 1].
    ASSERT_GT(at, 0U);
    EXPECT_EQ(text[at - 1], '\r') << "a line feed without carriage return at " << at;
  }
}

}  // namespace
}  // namespace deckhort
