// Checking a backup against its source and against the hashes its record stored.

#include "deckhort/backups/verify.h"

#include <gtest/gtest.h>

#include "deckhort/base/error.h"
#include "deckhort/backups/backup_metadata.h"
#include "deckhort/backups/content_hash.h"
#include "deckhort/base/text.h"
#include "link_test_util.h"
#include "support/test_support.h"

namespace deckhort {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_file;

// "path problem" for each difference, in the order reported.
std::vector<std::string> differences(const VerifyResult& result) {
  std::vector<std::string> lines;
  for (const auto& d : result.differences) lines.push_back(d.path + " " + std::string(verify_problem_code(d.problem)));
  return lines;
}

TEST(ContentHash, IsXxh3With128BitsInCanonicalHex) {
  // As `xxhsum -H2` prints them.
  EXPECT_EQ(hash_bytes(""), "99aa06d3014798d86001c324468d497f");
  EXPECT_EQ(hash_bytes("VirtualDJ"), "a12f8b03f8e7abca793df22a93e6cfbe");
  TempDir dir;
  write_file(dir / "v.bin", "VirtualDJ");
  EXPECT_EQ(hash_file(dir / "v.bin"), "a12f8b03f8e7abca793df22a93e6cfbe");
  // Pieces hash as the whole does.
  const std::string big(3 << 20, 'q');
  ContentHasher pieces;
  pieces.update(big.data(), 1000);
  pieces.update(big.data() + 1000, big.size() - 1000);
  EXPECT_EQ(pieces.hex_digest(), hash_bytes(big));
  EXPECT_THROW(hash_file(dir / "missing"), Error);
}

struct VerifyFixture : ::testing::Test {
  TempDir dir;
  fs::path source = dir / "VirtualDJ";
  fs::path backup = dir / "backups" / "25-03-01_10-00-00_studio";
  fs::path tree = backup / "VirtualDJ";

  // The same file in the source and the backup, with the same time.
  void both(const std::string& relative, const std::string& content) {
    write_file(source / relative, content);
    write_file(tree / relative, content);
    test::set_modified(source / relative, 1700000000);
    test::set_modified(tree / relative, 1700000000);
  }

  void record_hashes(std::vector<std::pair<std::string, std::string>> hashes,
                     std::string algorithm = std::string(HASH_ALGORITHM)) {
    BackupMetadata record;
    record.source = path_text(source);
    record.complete = true;
    record.hash_algorithm = std::move(algorithm);
    record.hashes = std::move(hashes);
    write_backup_metadata(backup, record);
  }
};

TEST_F(VerifyFixture, AgainstTheSourceEveryKindOfDifferenceIsListed) {
  both("settings.xml", "<settings/>");
  both("Mappers/a.xml", "same");
  both("content.bin", "aaaa");
  write_file(tree / "content.bin", "abab");  // same size, same time, other bytes
  test::set_modified(tree / "content.bin", 1700000000);
  both("size.bin", "1234");
  write_file(source / "size.bin", "12345");
  both("late.bin", "x");
  test::set_modified(source / "late.bin", 1700000003);
  both("fat.bin", "y");
  test::set_modified(tree / "fat.bin", 1700000001);  // a FAT drive keeps even seconds: no difference
  write_file(tree / "gone.bin", "only in the backup");
  write_file(source / "Cache/new.bin", "only in the source");

  std::vector<std::int64_t> indexes;
  VerifyOptions options;
  options.progress = [&](std::int64_t index, std::int64_t, const std::string&) { indexes.push_back(index); };
  const VerifyResult result = verify_backup(backup, source, options);
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_FALSE(result.all_match());
  auto lines = differences(result);
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{"Cache/new.bin MISSING_IN_BACKUP", "content.bin CONTENT",
                                             "gone.bin MISSING_IN_SOURCE", "late.bin TIME", "size.bin SIZE"}));
  EXPECT_EQ(result.checked, 7);
  EXPECT_EQ(result.matching, 3);
  EXPECT_EQ(indexes.size(), 7U);
  EXPECT_EQ(result.message, "Prüfung abgeschlossen: 3/7 Dateien stimmen überein\nUnterschiede: 5");
}

TEST_F(VerifyFixture, AnIdenticalBackupMatchesWhetherNamedByItsFolderOrItsVirtualDjFolder) {
  both("settings.xml", "<settings/>");
  both("Sampler/bank/a.wav", std::string(5000, 's'));
  for (const fs::path& named : {backup, tree}) {
    const VerifyResult result = verify_backup(named, source);
    EXPECT_TRUE(result.all_match()) << result.message;
    EXPECT_EQ(result.checked, 2);
  }
}

TEST_F(VerifyFixture, AgainstStoredHashesTamperedMissingAndUnlistedFilesAreFound) {
  both("settings.xml", "<settings/>");
  both("good.bin", "good");
  both("bad.bin", "bad");
  both("extra.bin", "added later");
  record_hashes({{"settings.xml", hash_bytes("<settings/>")},
                 {"good.bin", hash_bytes("good")},
                 {"bad.bin", hash_bytes("was different")},
                 {"Mappers/lost.xml", hash_bytes("lost")}});
  fs::remove_all(source);  // checked years later on another machine: no source needed

  const VerifyResult result = verify_backup(backup, std::nullopt);
  ASSERT_TRUE(result.ok) << result.message;
  auto lines = differences(result);
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{"Mappers/lost.xml MISSING_IN_BACKUP", "bad.bin CONTENT",
                                             "extra.bin NO_HASH"}));
  EXPECT_EQ(result.matching, 2);

  fs::remove(tree / "extra.bin");
  fs::remove(tree / "bad.bin");
  record_hashes({{"settings.xml", hash_bytes("<settings/>")}, {"good.bin", hash_bytes("good")}});
  EXPECT_TRUE(verify_backup(tree, std::nullopt).all_match());
}

TEST_F(VerifyFixture, TheCheckCannotBeMadeWithoutTheBackupTheSourceOrStoredHashes) {
  both("a.bin", "a");
  struct Case {
    const char* name;
    std::function<void()> prepare;
    std::optional<fs::path> source;
    const char* message_start;
  };
  const Case cases[] = {
      {"no record", [] {}, std::nullopt, "Das Backup hat keine Metadaten"},
      {"no hashes", [&] { record_hashes({}); }, std::nullopt, "Das Backup enthält keine Prüfsummen"},
      {"other algorithm", [&] { record_hashes({{"a.bin", "00"}}, "MD5"); }, std::nullopt,
       "Unbekanntes Prüfverfahren in den Metadaten des Backups: MD5"},
      {"damaged record", [&] { write_file(backup / "deckhort-backup.json", "{"); }, std::nullopt,
       "Die Metadaten des Backups sind nicht lesbar"},
      {"missing source", [] {}, dir / "nothing", "Quell-Ordner fehlt: "},
  };
  for (const Case& c : cases) {
    c.prepare();
    const VerifyResult result = verify_backup(backup, c.source);
    EXPECT_FALSE(result.ok) << c.name;
    EXPECT_TRUE(result.message.starts_with(c.message_start)) << c.name << ": " << result.message;
  }
  const VerifyResult missing = verify_backup(dir / "no-backup", source);
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.message, "Backup-Ordner fehlt: " + path_text(dir / "no-backup"));
}

TEST_F(VerifyFixture, AStopRequestEndsTheCheckEarlyAndItNeverCountsAsAllMatching) {
  both("a.bin", "a");
  both("b.bin", "b");
  std::atomic<bool> stop{false};
  VerifyOptions options;
  options.stop_requested = &stop;
  options.progress = [&](std::int64_t, std::int64_t, const std::string&) { stop = true; };
  const VerifyResult result = verify_backup(backup, source, options);
  EXPECT_TRUE(result.stopped);
  EXPECT_EQ(result.checked, 1);
  EXPECT_FALSE(result.all_match());
  EXPECT_EQ(result.message, "Prüfung abgebrochen nach 1 Dateien.");
}

}  // namespace
}  // namespace deckhort
