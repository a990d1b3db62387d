// A verified backup names each file by a key of its own in its record, also names that are not
// UTF-8 (Linux allows any bytes): two names that differ only there used to share one key, and a
// fresh, correct backup then failed its check. Records written before still verify.

#include <gtest/gtest.h>

#include <string>

#include "deckhort/backups/backup.h"
#include "deckhort/backups/backup_metadata.h"
#include "deckhort/backups/content_hash.h"
#include "deckhort/backups/verify.h"
#include "deckhort/base/error.h"
#include "deckhort/base/text.h"
#include "support/file_system_faults.h"
#include "support/test_support.h"

namespace deckhort {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_file;

TEST(HashKeys, EscapeWhatIsNotUtf8AndThePercentSignAndGiveTheNameBack) {
  struct Case {
    std::string name;
    std::string key;
    std::string shown;
  };
  std::vector<Case> cases = {
      {"Mappers/a.xml", "Mappers/a.xml", "Mappers/a.xml"},
      {"Caf\xC3\xA9 100%.mp3", "Caf\xC3\xA9 100%25.mp3", "Caf\xC3\xA9 100%.mp3"},
  };
#ifndef _WIN32
  // Names that are not UTF-8 exist only where names are bytes.
  cases.insert(cases.end(), {
                                {"a\xFF.bin", "a%FF.bin", "a\xEF\xBF\xBD.bin"},
                                // A lone lead byte, an overlong form and an encoded surrogate are not UTF-8 either.
                                {"\xC3"
                                 "b \xC0\xAF \xED\xA0\x80",
                                 "%C3b %C0%AF %ED%A0%80",
                                 "\xEF\xBF\xBD"
                                 "b \xEF\xBF\xBD\xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
                            });
#endif
  for (const auto& c : cases) {
    const fs::path relative = path_from_utf8(c.name);
    EXPECT_EQ(hash_key(relative), c.key) << c.name;
    EXPECT_TRUE(is_valid_utf8(hash_key(relative))) << c.name;
    EXPECT_EQ(hash_key_display(c.key, HashKeyForm::escaped), c.shown) << c.name;
    EXPECT_EQ(hash_key(relative, HashKeyForm::lossy), displayable(c.name)) << c.name;
  }
}

TEST(HashKeys, ARecordSaysItsKeysAreEscapedAndOneWithoutSayingSoIsReadAsBefore) {
  BackupMetadata record;
  record.hash_algorithm = std::string(HASH_ALGORITHM);
  record.hashes = {{"a%FF.bin", "00"}};
  const std::string text = backup_metadata_json(record);
  EXPECT_NE(text.find("\"hash_keys\": \"escaped\""), std::string::npos) << text;
  EXPECT_EQ(parse_backup_metadata(text).hash_keys, HashKeyForm::escaped);
  EXPECT_EQ(parse_backup_metadata(R"({"hash_algorithm": "XXH3-128", "hashes": {"a": "00"}})").hash_keys,
            HashKeyForm::lossy);
  EXPECT_THROW(parse_backup_metadata(R"({"hash_keys": "base64", "hashes": {"a": "00"}})"), Error);
}

#ifdef __linux__
std::vector<std::string> differences(const VerifyResult& result) {
  std::vector<std::string> lines;
  for (const auto& d : result.differences) lines.push_back(d.path + " " + std::string(verify_problem_code(d.problem)));
  return lines;
}

struct VerifyNames : ::testing::Test {
  TempDir dir;
  fs::path source = dir / "VirtualDJ";
  fs::path root = dir / "backups";

  void SetUp() override {
    write_file(source / "Samples" / "a\xFF.wav", "first");
    write_file(source / "Samples" / "a\xFE.wav", "second");
    write_file(source / "Samples" / "100% Bass.wav", "third");
  }

  fs::path verified_backup(BackupLinking::Mode mode) {
    const Result result = make_full_backup(source, root, {}, BackupKind::backup, {mode, {}, true});
    EXPECT_TRUE(result.ok) << result.message;
    EXPECT_EQ(result.details.stats->skipped, 0);
    return path_from_utf8(*result.details.backup_dir);
  }
};

TEST_F(VerifyNames, AFreshVerifiedBackupAndItsLinkedRepeatPassTheirCheck) {
  const fs::path first = verified_backup(BackupLinking::Mode::copy_all);
  const VerifyResult checked = verify_backup(first, std::nullopt);
  EXPECT_TRUE(checked.ok) << checked.message;
  EXPECT_EQ(checked.checked, 3);
  EXPECT_EQ(differences(checked), std::vector<std::string>{});

  // The repeat takes the first record's hashes over for the linked files, each by its own name.
  const fs::path second = verified_backup(BackupLinking::Mode::link_previous);
  const VerifyResult repeat = verify_backup(second, std::nullopt);
  EXPECT_EQ(repeat.checked, 3);
  EXPECT_EQ(differences(repeat), std::vector<std::string>{});
}

TEST_F(VerifyNames, AChangedFileIsFoundByItsOwnNameAndAMissingOneShownAsItsName) {
  const fs::path backup = verified_backup(BackupLinking::Mode::copy_all);
  write_file(backup / "VirtualDJ" / "Samples" / "a\xFE.wav", "changed");
  fs::remove(backup / "VirtualDJ" / "Samples" / "100% Bass.wav");
  EXPECT_EQ(differences(verify_backup(backup, std::nullopt)),
            (std::vector<std::string>{"Samples/a\xEF\xBF\xBD.wav CONTENT", "Samples/100% Bass.wav MISSING_IN_BACKUP"}));
}

TEST_F(VerifyNames, ARecordFromBeforeStillVerifiesItsFiles) {
  const fs::path backup = root / "25-03-01_10-00-00_studio";
  write_file(backup / "VirtualDJ" / "Samples" / "a\xFF.wav", "first");
  write_file(backup / "VirtualDJ" / "Samples" / "100% Bass.wav", "third");
  write_file(backup / "deckhort-backup.json",
             R"({"kind": "backup", "complete": true, "hash_algorithm": "XXH3-128", "hashes": {)"
             R"("Samples/a\ufffd.wav": ")" +
                 hash_bytes("first") + R"(", "Samples/100% Bass.wav": ")" + hash_bytes("third") + R"("}})");
  const VerifyResult checked = verify_backup(backup, std::nullopt);
  EXPECT_TRUE(checked.ok) << checked.message;
  EXPECT_EQ(checked.checked, 2);
  EXPECT_EQ(differences(checked), std::vector<std::string>{});
}

// A folder that cannot be listed is one difference, not a silent pass (nor each of its files
// reported missing).
TEST_F(VerifyNames, AFolderThatCannotBeListedIsADifferenceOfItsOwn) {
  write_file(source / "Pads" / "p.wav", "pad");
  const fs::path backup = verified_backup(BackupLinking::Mode::copy_all);
  fs::permissions(backup / "VirtualDJ" / "Samples", fs::perms::none);
  fs::permissions(source / "Samples", fs::perms::none);
  const test::PermissionBitsDenyRoot deny;
  if (!deny.active()) GTEST_SKIP() << "permission bits cannot be made to deny root here";
  const VerifyResult with_hashes = verify_backup(backup, std::nullopt);
  EXPECT_EQ(differences(with_hashes), std::vector<std::string>{"Samples UNREADABLE"});
  ASSERT_EQ(with_hashes.differences.size(), 1U);
  EXPECT_EQ(with_hashes.differences[0].detail, "Ordner im Backup: keine Berechtigung");
  EXPECT_EQ(with_hashes.matching, 1);
  const VerifyResult with_source = verify_backup(backup, source);
  EXPECT_EQ(differences(with_source), (std::vector<std::string>{"Samples UNREADABLE", "Samples UNREADABLE"}));
  EXPECT_EQ(with_source.differences[1].detail, "Ordner in der Quelle: keine Berechtigung");
}
#endif

}  // namespace
}  // namespace deckhort
