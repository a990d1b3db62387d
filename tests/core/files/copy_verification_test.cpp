// Verification during a backup: a copy read back and compared with its source, a bad copy
// removed, and the hashes of copied and linked files collected for the record.

#include "deckhort/backups/copy_verification.h"

#include <gtest/gtest.h>

#include "deckhort/backups/content_hash.h"
#include "deckhort/platform/hard_link.h"
#include "deckhort/base/text.h"
#include "link_test_util.h"
#include "support/test_support.h"

namespace deckhort {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_file;

TEST(CopyVerification, AGoodCopyIsKeptABadOneRemovedAndLinkedFilesTakeThePreviousRecordsHash) {
  TempDir dir;
  const fs::path previous = test::make_backup_folder(dir / "backups", "25-03-01_10-00-00_pc", "/src");
  BackupMetadata record = *read_backup_folder(previous).metadata;
  record.hash_algorithm = std::string(HASH_ALGORITHM);
  record.hashes = {{"Mappers/known.xml", "stored-digest"}};
  write_backup_metadata(previous, record);
  write_file(previous / "VirtualDJ" / "Mappers" / "known.xml", "mapping");
  write_file(previous / "VirtualDJ" / "unverified.bin", "old backup");

  CopyVerifier verifier(backup_tree_at(previous));
  write_file(dir / "src" / "good.bin", "good");
  write_file(dir / "dst" / "good.bin", "good");
  write_file(dir / "src" / "bad.bin", "good");
  write_file(dir / "dst" / "bad.bin", "evil");  // what a faulty drive or cable hands back
  EXPECT_TRUE(verifier.check_copy(dir / "src" / "good.bin", dir / "dst" / "good.bin", "good.bin"));
  EXPECT_FALSE(verifier.check_copy(dir / "src" / "bad.bin", dir / "dst" / "bad.bin", "bad.bin"));
  EXPECT_FALSE(fs::exists(dir / "dst" / "bad.bin"));
  // A hash taken while copying stands for the source, which is not read again.
  write_file(dir / "dst" / "hashed.bin", "while copying");
  EXPECT_TRUE(verifier.check_copy(dir / "src" / "not-there", dir / "dst" / "hashed.bin", "Sub/hashed.bin",
                                  hash_bytes("while copying")));

  fs::create_directories(dir / "dst" / "Mappers");
  ASSERT_FALSE(platform::create_hard_link(previous / "VirtualDJ" / "Mappers" / "known.xml",
                                          dir / "dst" / "Mappers" / "known.xml"));
  ASSERT_FALSE(platform::create_hard_link(previous / "VirtualDJ" / "unverified.bin", dir / "dst" / "unverified.bin"));
  verifier.note_linked(dir / "dst" / "Mappers" / "known.xml", fs::path("Mappers") / "known.xml");
  verifier.note_linked(dir / "dst" / "unverified.bin", "unverified.bin");

  BackupMetadata made;
  verifier.store_in(made);
  EXPECT_EQ(made.hash_algorithm, "XXH3-128");
  EXPECT_EQ(made.hashes, (std::vector<std::pair<std::string, std::string>>{
                             {"good.bin", hash_bytes("good")},
                             {"Sub/hashed.bin", hash_bytes("while copying")},
                             {"Mappers/known.xml", "stored-digest"},
                             {"unverified.bin", hash_bytes("old backup")}}));
}

}  // namespace
}  // namespace deckhort
