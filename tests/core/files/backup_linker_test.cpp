// The linking half of a linked backup: choosing the previous backup, linking unchanged files,
// and falling back to a copy (logged once per reason) when a link cannot be made.

#include "deckhort/backups/backup_linker.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "deckhort/base/text.h"
#include "link_test_util.h"
#include "support/test_support.h"

namespace deckhort {
namespace {

namespace fs = std::filesystem;
using test::make_backup_folder;
using test::TempDir;
using test::write_file;

struct LinkerFixture : ::testing::Test {
  TempDir dir;
  fs::path src = dir / "VirtualDJ";
  // The previous backup's files go under previous/"VirtualDJ", which is where unchanged() writes
  // them. The folder is recorded as a backup of the same source path that src names. The members
  // are built in declaration order, so dir must stay above src, previous and target, which are all
  // made from it.
  fs::path previous = make_backup_folder(dir / "backups", "25-03-01_10-00-00_pc", path_text(dir / "VirtualDJ"));
  fs::path target = dir / "backups" / "25-03-02_10-00-00_pc" / "VirtualDJ";
  // Every text the linker reports through its log callback ends up here, so a test can count the
  // messages and read them.
  std::vector<std::string> logs;

  // The target folder exists before any test runs, so the hard links that link() makes under
  // target have a parent folder to go into.
  LinkerFixture() { fs::create_directories(target); }

  // The same file in the source and in the previous backup, with the same time.
  void unchanged(const std::string& name, const std::string& content = "data") {
    write_file(src / name, content);
    write_file(previous / "VirtualDJ" / name, content);
    // Both copies get the same modification time. A test that wants a changed file resets the
    // source copy afterwards, as the first test does with changed.bin.
    test::set_modified(src / name, 1700000000);
    test::set_modified(previous / "VirtualDJ" / name, 1700000000);
  }

  BackupLinker linker() {
    // The lambda captures this, so every message lands in the fixture's logs. A fresh linker per
    // test means no state is left over from an earlier test, such as links being switched off
    // after a failure.
    return BackupLinker(backup_tree_at(previous), target, [this](const std::string& text) { logs.push_back(text); });
  }

  // What a backup does with one file: the linker decides, the file's job makes the link, and
  // the outcome goes back to the linker.
  bool link(BackupLinker& l, const std::string& name) {
    // A file whose state cannot be read, or that the linker declines, returns false. False means
    // the file is left to be copied, and nothing is written under target.
    const auto state = platform::read_file_state(src / name);
    const fs::path relative(name);
    if (!state || !l.link_wanted(relative.native(), *state)) return false;
    // The link goes from previous_tree() joined with the same relative name, so the new backup's
    // file becomes a second name for the copy already in the previous backup.
    if (const std::error_code error = platform::create_hard_link(l.previous_tree() / relative, target / relative)) {
      // The failure goes back with its error code and the relative name. The EXDEV test shows that
      // one such report can log once and stop every later link from being tried.
      l.note_link_failure(error, relative.native());
      return false;
    }
    // linked_bytes sums these sizes. For example, the five-byte "12345" gives 5.
    l.note_linked(state->size);
    return true;
  }
};

TEST_F(LinkerFixture, AnUnchangedFileBecomesASecondNameOfThePreviousCopyAndAChangedOneIsLeftToTheCopy) {
  unchanged("same.bin", "12345");
  unchanged("changed.bin");
  // Only the modification time of the source copy differs, and that alone is enough for
  // link_wanted to decline the file.
  test::set_modified(src / "changed.bin", 1700000005);
  write_file(src / "new.bin", "new");
  BackupLinker l = linker();
  EXPECT_TRUE(link(l, "same.bin"));
  EXPECT_FALSE(link(l, "changed.bin"));
  EXPECT_FALSE(link(l, "new.bin"));
  std::error_code ec;
  // Comparing file identities proves a hard link was made rather than an equal copy. Equal content
  // alone would not show this.
  EXPECT_TRUE(platform::read_file_identity(target / "same.bin", ec)
                  ->same_file(*platform::read_file_identity(previous / "VirtualDJ" / "same.bin", ec)));
  EXPECT_FALSE(fs::exists(target / "changed.bin"));
  EXPECT_EQ(l.linked(), 1);
  EXPECT_EQ(l.linked_bytes(), 5);
  EXPECT_TRUE(logs.empty());
}

TEST_F(LinkerFixture, AnotherFileSystemIsLoggedOnceWithItsReasonAndNoFurtherLinkIsTried) {
  for (const char* name : {"a.bin", "b.bin", "c.bin"}) unchanged(name);
  int attempts = 0;
  // The predicate counts every link attempt and fails all of them with EXDEV.
  const platform::ScopedLinkFailure other_drive(std::error_code(EXDEV, std::generic_category()),
                                                [&](const fs::path&) { return ++attempts, true; });
  BackupLinker l = linker();
  for (const char* name : {"a.bin", "b.bin", "c.bin"}) EXPECT_FALSE(link(l, name)) << name;
  // One attempt across three files shows that after the first EXDEV, link_wanted declines b.bin
  // and c.bin without trying.
  EXPECT_EQ(attempts, 1);
  ASSERT_EQ(logs.size(), 1U);
  // The message names the target path of the first failed file, then adds a second line saying
  // that all later files are copied.
  EXPECT_EQ(logs[0], "Verknüpfen nicht möglich (anderes Laufwerk oder Dateisystem), die Datei wird kopiert: " +
                         path_text(target / "a.bin") + "\nAlle weiteren Dateien dieses Backups werden kopiert.");
  EXPECT_EQ(l.linked(), 0);
}

TEST_F(LinkerFixture, AFileWithTooManyLinksFallsBackAloneAndTheOthersStillLink) {
  for (const char* name : {"a.bin", "full1.bin", "full2.bin", "b.bin"}) unchanged(name);
  // Only names starting with "full" fail, with EMLINK. a.bin and b.bin, tried before and after
  // them, still link.
  const platform::ScopedLinkFailure ntfs_limit(std::error_code(EMLINK, std::generic_category()),
                                               [](const fs::path& name) { return name.filename().string().starts_with("full"); });
  BackupLinker l = linker();
  EXPECT_TRUE(link(l, "a.bin"));
  EXPECT_FALSE(link(l, "full1.bin"));
  EXPECT_FALSE(link(l, "full2.bin"));
  EXPECT_TRUE(link(l, "b.bin"));
  // Two EMLINK failures give a single message, yet unlike EXDEV they do not stop later links.
  ASSERT_EQ(logs.size(), 1U) << "once per reason";
  EXPECT_NE(logs[0].find("so viele Verknüpfungen"), std::string::npos) << logs[0];
}

TEST_F(LinkerFixture, ThePreviousBackupIsChosenByModeAndNeverInsideTheSourceItself) {
  fs::create_directories(src);
  const fs::path root = dir / "backups";
  const fs::path new_dir = target.parent_path();
  using Mode = BackupLinking::Mode;

  // A default BackupLinking value asks for no linking, so no previous backup is chosen.
  EXPECT_FALSE(choose_previous_backup(src, root, new_dir, {}).previous);

  // link_previous searches the backups root and finds the fixture's folder, because its record
  // names the same source.
  LinkChoice choice = choose_previous_backup(src, root, new_dir, {Mode::link_previous, {}, false});
  ASSERT_TRUE(choice.previous);
  EXPECT_EQ(choice.previous->backup_dir, previous);

  // A source that no backup records gives no previous backup, only an explanatory note.
  choice = choose_previous_backup(dir / "Other", root, new_dir, {Mode::link_previous, {}, false});
  EXPECT_FALSE(choice.previous);
  EXPECT_EQ(choice.note, "Kein vollständiges früheres Backup dieses Ordners gefunden: alle Dateien werden kopiert.");

  // link_dest takes the named tree as it is, without searching the root.
  choice = choose_previous_backup(src, root, new_dir, {Mode::link_dest, previous / "VirtualDJ", false});
  ASSERT_TRUE(choice.previous);
  EXPECT_EQ(choice.previous->tree, previous / "VirtualDJ");

  // A named tree that does not exist is an error rather than a note.
  choice = choose_previous_backup(src, root, new_dir, {Mode::link_dest, dir / "gone", false});
  EXPECT_EQ(choice.error, "Vergleichs-Backup fehlt: " + path_text(dir / "gone"));

  // Linking to the source itself would make the "backup" the live files.
  for (const fs::path& named : {src, src / "."}) {
    choice = choose_previous_backup(src, root, new_dir, {Mode::link_dest, named, false});
    EXPECT_FALSE(choice.previous) << named;
    EXPECT_TRUE(choice.note.starts_with("Das Vergleichs-Backup liegt im gesicherten Ordner selbst")) << choice.note;
  }
  // A backups root kept inside the source holds real backups.
  const fs::path inner = make_backup_folder(src / "backups", "25-03-01_10-00-00_pc", path_text(src));
  // The new backup folder also sits inside the source here, and the earlier backup there is still
  // found.
  choice = choose_previous_backup(src, src / "backups", src / "backups" / "new", {Mode::link_previous, {}, false});
  ASSERT_TRUE(choice.previous);
  EXPECT_EQ(choice.previous->backup_dir, inner);
}

}  // namespace
}  // namespace deckhort
