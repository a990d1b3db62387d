// A linked backup holds the source's bytes, always: a rewrite that keeps the size and the time
// (in the same second, or within a coarse file system's step) is copied, a link in the
// previous backup is never linked, a previous backup that is the source by another path is
// refused, and a small run flushes only what it wrote. POSIX only: links, bind mounts, FUSE and
// the cache counters are this system's; the Windows file identities are tested in
// tests/windows.

#ifndef _WIN32

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "deckhort/backups/backup.h"
#include "deckhort/backups/backup_metadata.h"
#include "deckhort/backups/content_hash.h"
#include "deckhort/backups/previous_backup.h"
#include "deckhort/base/text.h"
#include "deckhort/platform/file_state.h"
#include "deckhort/platform/hard_link.h"
#include "deckhort/platform/written_items_flush.h"
#include "files_test_util.h"
#include "link_test_util.h"
#include "support/test_support.h"

namespace deckhort {
namespace {

namespace fs = std::filesystem;
using Mode = BackupLinking::Mode;
using test::read_file;
using test::TempDir;
using test::write_file;

using test::same_file;

struct Backups {
  fs::path src;
  fs::path root;
  std::vector<std::string> logs;

  Result run(const BackupLinking& linking, const fs::path& source = {}) {
    CopyOptions options;
    options.log_line = [this](const std::string& text) { logs.push_back(text); };
    return make_full_backup(source.empty() ? src : source, root, options, BackupKind::backup, linking);
  }

  fs::path backup(const BackupLinking& linking = {}) {
    const Result result = run(linking);
    EXPECT_TRUE(result.ok) << result.message;
    return path_from_utf8(result.details.backup_dir.value_or(""));
  }

  bool logged(const std::string& part) const {
    for (const std::string& line : logs) {
      if (line.find(part) != std::string::npos) return true;
    }
    return false;
  }
};

std::string hash_in_record(const fs::path& backup_dir, const std::string& relative) {
  const auto record = read_backup_folder(backup_dir).metadata;
  if (!record) return {};
  for (const auto& [name, hash] : record->hashes) {
    if (name == relative) return hash;
  }
  return {};
}

// Writes the same number of bytes again at once, as VirtualDJ saves settings.xml. True when
// the file kept its modification time to the second (the case a comparison by seconds misses);
// a slow moment of the machine that crossed into the next second is tried again.
bool rewrite_in_the_same_second(const fs::path& file, const std::string& first, const std::string& second,
                                const std::function<void()>& between) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    write_file(file, first);
    const auto before = platform::read_file_state(file);
    between();
    write_file(file, second);
    const auto after = platform::read_file_state(file);
    if (before && after && before->modified_seconds == after->modified_seconds) return true;
  }
  return false;
}

TEST(LinkedBackupTrust, ARewriteOfTheSameSizeInTheSameSecondIsCopiedAndItsHashIsItsOwn) {
  for (const bool verify : {false, true}) {
    TempDir dir;
    Backups backups{dir / "VirtualDJ", dir / "backups", {}};
    write_file(backups.src / "Cache" / "kept.bin", "unchanged");
    fs::path first;
    const bool same_second =
        rewrite_in_the_same_second(backups.src / "settings.xml", "<settings a=\"1\"/>", "<settings a=\"2\"/>", [&] {
          fs::remove_all(backups.root);
          first = backups.backup({Mode::copy_all, {}, verify});
        });
    if (!same_second) GTEST_SKIP() << "every rewrite crossed into the next second";

    const Result second = backups.run({Mode::link_previous, {}, verify});
    ASSERT_TRUE(second.ok) << second.message;
    const fs::path second_dir = path_from_utf8(*second.details.backup_dir);
    EXPECT_EQ(read_file(second_dir / "VirtualDJ" / "settings.xml"), "<settings a=\"2\"/>") << verify;
    EXPECT_FALSE(same_file(second_dir / "VirtualDJ" / "settings.xml", first / "VirtualDJ" / "settings.xml"));
    if (verify) {
      EXPECT_EQ(hash_in_record(second_dir, "settings.xml"), hash_file(backups.src / "settings.xml"));
    }
  }
}

TEST(LinkedBackupTrust, AWholeStepTimeCountsAsUnchangedOnlyClearlyBeforeThePreviousBackupStarted) {
  TempDir dir;
  const std::int64_t start = 1700000100;
  struct Case {
    const char* name;
    std::int64_t seconds;
    long nanoseconds;
    std::optional<std::int64_t> started;
    bool unchanged;
  };
  const Case cases[] = {
      {"fine time, start unknown", start, 123456789, std::nullopt, true},
      {"fine time at the start", start, 123456789, start, true},
      {"whole second, long before", start - 100, 0, start, true},
      {"whole second, three seconds before", start - 3, 0, start, true},
      {"whole second, two seconds before", start - 2, 0, start, false},
      {"whole second at the start", start, 0, start, false},
      {"whole second after the start", start + 1, 0, start, false},
      {"whole second, start unknown", start - 100, 0, std::nullopt, false},
      {"exFAT's 10 ms step at the start", start, 230000000, start, false},
      {"exFAT's 10 ms step, long before", start - 100, 230000000, start, true},
  };
  for (const Case& c : cases) {
    write_file(dir / "src", "abcd");
    write_file(dir / "previous", "abcd");
    test::set_modified(dir / "src", c.seconds, c.nanoseconds);
    test::set_modified(dir / "previous", c.seconds, c.nanoseconds);
    const auto source = platform::read_file_state(dir / "src");
    ASSERT_TRUE(source);
    EXPECT_EQ(unchanged_since_previous(*source, dir / "previous", c.started), c.unchanged) << c.name;
  }
  // A backup kept on a drive with whole seconds holds the source's time without its fraction.
  test::set_modified(dir / "src", start - 100, 500000000);
  test::set_modified(dir / "previous", start - 100, 0);
  const auto source = platform::read_file_state(dir / "src");
  EXPECT_TRUE(unchanged_since_previous(*source, dir / "previous", start));
  EXPECT_FALSE(unchanged_since_previous(*source, dir / "previous", std::nullopt));
}

// A loop file with exFAT mounted through FUSE: a file system that keeps whole seconds, as USB
// sticks and many shares do. Skipped where the tools or the mount are not available.
class ExfatMount {
 public:
  explicit ExfatMount(const fs::path& dir) : image_(dir / "exfat.img"), mount_point_(dir / "exfat") {
    fs::create_directories(mount_point_);
    const std::string image = image_.string();
    write_file(image_, "");
    fs::resize_file(image_, 8 << 20);
    if (!succeeds({"mkfs.exfat", image})) return;
    const test::ProcessOutput loop = run({"losetup", "-f", "--show", image});
    if (loop.exit_code != 0) return;
    device_ = loop.out.substr(0, loop.out.find('\n'));
    mounted_ = succeeds({"mount.exfat-fuse", device_, mount_point_.string()});
  }
  ~ExfatMount() {
    if (mounted_) succeeds({"umount", mount_point_.string()});
    if (!device_.empty()) succeeds({"losetup", "-d", device_});
  }
  ExfatMount(const ExfatMount&) = delete;
  ExfatMount& operator=(const ExfatMount&) = delete;

  bool mounted() const { return mounted_; }
  const fs::path& path() const { return mount_point_; }

 private:
  // The program found where Debian keeps it; a missing one fails.
  static test::ProcessOutput run(std::vector<std::string> argv) {
    for (const char* folder : {"/usr/sbin/", "/sbin/", "/usr/bin/", "/bin/"}) {
      if (!fs::exists(folder + argv[0])) continue;
      argv[0] = folder + argv[0];
      return test::run_process(argv);
    }
    return {};
  }
  static bool succeeds(const std::vector<std::string>& argv) { return run(argv).exit_code == 0; }

  fs::path image_;
  fs::path mount_point_;
  std::string device_;
  bool mounted_ = false;
};

TEST(LinkedBackupTrust, OnADriveWithWholeSecondsARewriteRightAfterTheBackupIsCopied) {
  TempDir dir;
  const ExfatMount exfat(dir.path());
  if (!exfat.mounted()) GTEST_SKIP() << "no exFAT through FUSE on this machine";
  Backups backups{exfat.path() / "VirtualDJ", dir / "backups", {}};
  write_file(backups.src / "old.bin", "old");
  test::set_modified(backups.src / "old.bin", 1700000000);
  fs::path first;
  const bool same_second =
      rewrite_in_the_same_second(backups.src / "settings.xml", "<a v=\"1\"/>", "<a v=\"2\"/>", [&] {
        fs::remove_all(backups.root);
        first = backups.backup();
      });
  if (!same_second) GTEST_SKIP() << "every rewrite crossed into the next second";
  ASSERT_EQ(platform::read_file_state(backups.src / "settings.xml")->modified_nanoseconds, 0);

  const Result second = backups.run({Mode::link_previous, {}, false});
  ASSERT_TRUE(second.ok) << second.message;
  const fs::path tree = path_from_utf8(*second.details.backup_dir) / "VirtualDJ";
  EXPECT_EQ(read_file(tree / "settings.xml"), "<a v=\"2\"/>");
  // A file last changed long before the previous backup is still linked.
  EXPECT_TRUE(same_file(tree / "old.bin", first / "VirtualDJ" / "old.bin"));
  EXPECT_EQ(second.details.stats->linked, 1);
}

TEST(LinkedBackupTrust, ALinkInThePreviousBackupIsNeverLinkedAndALinkInTheSourceIsBackedUpAsItsFile) {
  struct Case {
    const char* name;
    bool source_is_link;
  };
  for (const Case c : {Case{"previous backup holds a link where the source has a file", false},
                       Case{"source and previous backup hold the same link", true}}) {
    TempDir dir;
    Backups backups{dir / "VirtualDJ", dir / "backups", {}};
    const fs::path outside = dir / "elsewhere" / "settings.xml";
    write_file(outside, "<settings outside/>");
    write_file(backups.src / "other.bin", "x");
    if (c.source_is_link) {
      fs::create_symlink(outside, backups.src / "settings.xml");
    } else {
      write_file(backups.src / "settings.xml", "<settings live/>");
    }
    // A backup made by hand (no record), with a link that leads to a file of the same state.
    const fs::path previous = dir / "by-hand" / "VirtualDJ";
    fs::create_directories(previous);
    fs::create_symlink(c.source_is_link ? outside : backups.src / "settings.xml", previous / "settings.xml");

    const Result result = backups.run({Mode::link_dest, previous, false});
    ASSERT_TRUE(result.ok) << result.message;
    const fs::path copy = path_from_utf8(*result.details.backup_dir) / "VirtualDJ" / "settings.xml";
    EXPECT_FALSE(fs::is_symlink(copy)) << c.name;
    EXPECT_EQ(read_file(copy), c.source_is_link ? "<settings outside/>" : "<settings live/>") << c.name;
    EXPECT_FALSE(same_file(copy, c.source_is_link ? outside : backups.src / "settings.xml")) << c.name;
  }
}

// A second path to the source folder: a bind mount where the system allows one (as root), and
// a symbolic link.
class SecondPath {
 public:
  SecondPath(const fs::path& folder, const fs::path& second, bool bind) : second_(second) {
    if (!bind) {
      fs::create_symlink(folder, second);
      made_ = true;
      return;
    }
    fs::create_directories(second);
    made_ = bound_ = ::mount(folder.c_str(), second.c_str(), nullptr, MS_BIND, nullptr) == 0;
  }
  ~SecondPath() {
    if (bound_) ::umount2(second_.c_str(), MNT_DETACH);
  }
  SecondPath(const SecondPath&) = delete;
  SecondPath& operator=(const SecondPath&) = delete;

  bool made() const { return made_; }

 private:
  fs::path second_;
  bool made_ = false;
  bool bound_ = false;
};

TEST(LinkedBackupTrust, APreviousBackupThatIsTheSourceReachedByAnotherPathIsRefused) {
  for (const bool bind : {true, false}) {
    TempDir dir;
    Backups backups{dir / "VirtualDJ", dir / "backups", {}};
    write_file(backups.src / "settings.xml", "<settings/>");
    write_file(backups.src / "Cache" / "a.bin", "aaaa");
    const SecondPath second(backups.src, dir / "second", bind);
    if (!second.made()) {
      std::cout << "bind mount not allowed here: only the link is tried\n";
      continue;
    }
    // The backup reads the source through the second path and names the real folder as the
    // previous backup, or the other way round.
    for (const bool through_second : {true, false}) {
      backups.logs.clear();
      const fs::path source = through_second ? dir / "second" : backups.src;
      const fs::path named = through_second ? backups.src : dir / "second";
      const Result result = backups.run({Mode::link_dest, named, false}, source);
      ASSERT_TRUE(result.ok) << result.message;
      const fs::path tree = path_from_utf8(*result.details.backup_dir) / "VirtualDJ";
      EXPECT_EQ(result.details.stats->linked, 0) << bind << through_second;
      EXPECT_TRUE(backups.logged("Das Vergleichs-Backup liegt im gesicherten Ordner selbst")) << bind << through_second;
      EXPECT_FALSE(same_file(tree / "settings.xml", backups.src / "settings.xml"));
      EXPECT_EQ(read_file(tree / "Cache" / "a.bin"), "aaaa");
    }
  }
}

TEST(LinkedBackupTrust, ASmallRepeatBackupFlushesWhatItWroteAndLeavesOtherProgramsDataAlone) {
  TempDir dir;
  Backups backups{dir / "VirtualDJ", dir / "backups", {}};
  for (int i = 0; i < 20; ++i) write_file(backups.src / "Cache" / ("f" + std::to_string(i) + ".bin"), "data");
  write_file(backups.src / "settings.xml", "<settings/>");
  const fs::path first = backups.backup();
  if (!test::unwritten_pages(first / "VirtualDJ" / "settings.xml")) {
    GTEST_SKIP() << "the system tells no count of unwritten pages";
  }
  // Another program's writes may be flushed meanwhile by the system (much else unwritten) or by
  // anyone's `sync`. A round without a backup, as long as one, tells whether the machine kept
  // such data unwritten on its own: only a backup that flushed them where that round did not
  // counts against it.
  const fs::path other = dir / "other-program.bin";
  // A new file each time: ext4 writes a file rewritten over its old blocks at once.
  const auto write_other = [&] {
    fs::remove(other);
    write_file(other, std::string(4 << 20, 'o'));
  };
  int flushed_while_quiet = 0;
  for (int round = 0; round < 10 && flushed_while_quiet < 3; ++round) {
    write_other();
    write_file(backups.src / "settings.xml", "<settings n=\"" + std::to_string(round % 10) + "\"/>");
    const auto began = std::chrono::steady_clock::now();
    const Result repeat = backups.run({Mode::link_previous, {}, false});
    const auto took = std::chrono::steady_clock::now() - began;
    ASSERT_TRUE(repeat.ok) << repeat.message;
    EXPECT_EQ(repeat.details.stats->linked, 20);
    const fs::path copy = path_from_utf8(*repeat.details.backup_dir) / "VirtualDJ" / "settings.xml";
    EXPECT_EQ(test::unwritten_pages(copy), 0U) << "the backup's own copy is on the disk";
    if (test::unwritten_pages(other).value_or(0) > 0) return;  // left alone

    write_other();
    std::this_thread::sleep_for(took);
    if (test::unwritten_pages(other).value_or(0) > 0) ++flushed_while_quiet;
  }
  if (flushed_while_quiet < 3) GTEST_SKIP() << "the machine flushed other data on its own too often";
  ADD_FAILURE() << "the backup flushed the other program's data where the machine kept it unwritten";
}

TEST(WrittenItems, FewItemsAreFlushedOneByOneManyByTheWholeFileSystemAndALostFileFailsTheFlush) {
  TempDir dir;
  const fs::path root = dir / "backup" / "VirtualDJ";
  write_file(root / "Cache" / "ab" / "one.bin", "1");
  write_file(root / "settings.xml", "2");
  platform::WrittenItems few(root, {root.parent_path(), dir.path()});
  few.note_folder(fs::path("Cache/ab").native());
  few.note_folder(fs::path("Cache").native());
  few.note_folder({});
  few.note_file(root / "Cache" / "ab" / "one.bin");
  few.note_file(root / "settings.xml");
  EXPECT_EQ(few.count(), 4U) << "two folders, each once, and two files";
  EXPECT_TRUE(few.flushes_one_by_one());
  EXPECT_FALSE(few.flush());

  fs::remove(root / "settings.xml");
  EXPECT_TRUE(few.flush()) << "a written file that is gone is no complete backup";

  platform::WrittenItems many(root, {});
  for (std::size_t i = 0; i <= platform::WrittenItems::FLUSHED_ONE_BY_ONE; ++i) many.note_file(root / "x");
  EXPECT_FALSE(many.flushes_one_by_one());
  EXPECT_FALSE(many.flush()) << "the file system is flushed as a whole, the names are not opened";
}

}  // namespace
}  // namespace deckhort

#endif  // !_WIN32
