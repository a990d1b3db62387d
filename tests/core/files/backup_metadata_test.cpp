// The backup record: its JSON form, reading it back, and what a folder without one or with a
// damaged one counts as when backups are listed.

#include "deckhort/backups/backup_metadata.h"

#include <gtest/gtest.h>

#include "deckhort/base/error.h"
#include "support/test_support.h"

namespace deckhort {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_file;

// Each field gets a distinct value. The byte count 123456789012 is larger than 2147483647, so the
// round trip shows the count is not cut to 32 bits.
BackupMetadata finished_record() {
  BackupMetadata record;
  record.kind = BackupKind::restore_snapshot;
  record.source = "/home/dj/VirtualDJ";
  record.source_device = "2049";
  record.host = "studio";
  record.started = "2026-12-15T07:05:33+01:00";
  record.finished = "2026-12-15T07:06:01+01:00";
  record.files_total = 20;
  record.files_copied = 19;
  record.files_skipped = 1;
  record.bytes = 123456789012;
  record.complete = false;
  record.stopped = true;
  record.version = "1.0.2";
  return record;
}

TEST(BackupMetadata, WritesTheMembersInTheirOrderAndReadsThemBack) {
  TempDir dir;
  write_backup_metadata(dir.path(), finished_record());
  // write_backup_metadata puts the record in deckhort-backup.json inside the given folder.
  const std::string text = test::read_file(dir / "deckhort-backup.json");
  // linked and bytes_copied are never set in finished_record, yet they must still appear in this
  // place in the text.
  const std::vector<std::string> order{"\"kind\"",          "\"source\"",   "\"source_device\"", "\"host\"",
                                       "\"started\"",       "\"finished\"", "\"files_total\"",   "\"files_copied\"",
                                       "\"files_skipped\"", "\"bytes\"",    "\"linked\"",        "\"bytes_copied\"",
                                       "\"complete\"",      "\"stopped\"",  "\"version\""};
  // Each member must be found after the one before it. Since last starts at 0, even "kind" has to
  // come after the opening brace.
  std::size_t last = 0;
  for (const auto& member : order) {
    const std::size_t at = text.find(member);
    ASSERT_NE(at, std::string::npos) << member;
    EXPECT_GT(at, last) << member;
    last = at;
  }
  // The restore_snapshot kind is written in its hyphenated text form.
  EXPECT_NE(text.find("\"restore-snapshot\""), std::string::npos);
  // A record with no hashes set writes no hashes member at all.
  EXPECT_EQ(text.find("hashes"), std::string::npos) << "no hashes unless verified";

  const BackupFolderInfo info = read_backup_folder(dir.path());
  ASSERT_EQ(info.state, MetadataState::valid);
  EXPECT_EQ(info.metadata->bytes, 123456789012);
  EXPECT_EQ(info.metadata->source_device, "2049");
  EXPECT_EQ(info.metadata->finished, "2026-12-15T07:06:01+01:00");
  EXPECT_TRUE(info.metadata->stopped);
  EXPECT_EQ(info.kind(), BackupKind::restore_snapshot);
  EXPECT_FALSE(info.complete());
}

TEST(BackupMetadata, ARunStillGoingWritesFinishedAsNull) {
  BackupMetadata running = finished_record();
  running.finished.clear();
  const std::string text = backup_metadata_json(running);
  // An empty finished is written as JSON null and read back as an empty string.
  EXPECT_NE(text.find("\"finished\": null"), std::string::npos) << text;
  EXPECT_EQ(parse_backup_metadata(text).finished, "");
}

TEST(BackupMetadata, HashesOfAVerifiedBackupRoundTrip) {
  BackupMetadata verified = finished_record();
  verified.hash_algorithm = "XXH3-128";
  // Hashes map a relative path to its text value, and the algorithm's name is stored next to them.
  verified.hashes = {{"Mappers/a.xml", "00ff"}, {"settings.xml", "abcd"}};
  const BackupMetadata back = parse_backup_metadata(backup_metadata_json(verified));
  EXPECT_EQ(back.hash_algorithm, "XXH3-128");
  EXPECT_EQ(back.hashes, verified.hashes);
}

TEST(BackupMetadata, RefusesWhatIsNotARecord) {
  // Refused: an array at the top, an unknown kind, complete as a string, a quoted count with no
  // closing brace, and text with bytes before the opening brace. Each throws Error.
  for (const char* text : {"[]", "{\"kind\": \"holiday\"}", "{\"complete\": \"yes\"}", "{\"files_total\": \"3\"",
                           "\xEF\xBB\xBF{}"}) {
    EXPECT_THROW(parse_backup_metadata(text), Error) << text;
  }
  // Older records: no device, a source as typed.
  const BackupMetadata sparse = parse_backup_metadata("{\"complete\": true, \"future\": 1, \"source\": \"VirtualDJ\"}");
  EXPECT_TRUE(sparse.complete);
  EXPECT_EQ(sparse.source, "VirtualDJ");
  EXPECT_EQ(sparse.source_device, "");
  EXPECT_EQ(sparse.kind, BackupKind::backup);
}

TEST(BackupMetadata, FolderWithoutRecordCountsAsCompleteAndADamagedOneAsIncomplete) {
  TempDir root;
  fs::create_directories(root / "26-12-01_10-00-00_old/VirtualDJ");
  // A record cut off in the middle, which cannot be parsed.
  write_file(root / "26-12-02_10-00-00_cut/deckhort-backup.json", "{\"kind\": \"backup\", \"comp");
  BackupMetadata running = finished_record();
  running.kind = BackupKind::backup;
  running.complete = false;
  running.stopped = false;
  fs::create_directories(root / "26-12-03_10-00-00_running");
  write_backup_metadata(root / "26-12-03_10-00-00_running", running);
  BackupMetadata done = running;
  done.complete = true;
  fs::create_directories(root / "26-12-03_10-00-00_running_2");
  write_backup_metadata(root / "26-12-03_10-00-00_running_2", done);
  // Neither a hidden folder nor a plain file is listed, which leaves four entries.
  fs::create_directories(root / ".hidden");
  write_file(root / "26-12-09_note.txt", "not a folder");

  const auto listed = list_backup_folders(root.path());
  // Folders are listed in descending name order: running_2, running, cut, then old.
  ASSERT_EQ(listed.size(), 4u);
  EXPECT_EQ(listed[0].name, "26-12-03_10-00-00_running_2");
  EXPECT_TRUE(listed[0].complete());
  EXPECT_EQ(listed[1].name, "26-12-03_10-00-00_running");
  EXPECT_FALSE(listed[1].complete());
  // A damaged record counts as incomplete.
  EXPECT_EQ(listed[2].state, MetadataState::unreadable);
  EXPECT_FALSE(listed[2].complete());
  // A folder with no record counts as a complete plain backup.
  EXPECT_EQ(listed[3].state, MetadataState::absent);
  EXPECT_TRUE(listed[3].complete());
  EXPECT_EQ(listed[3].kind(), BackupKind::backup);

  // A missing root gives an empty list instead of throwing.
  EXPECT_TRUE(list_backup_folders(root / "missing").empty());
}

TEST(BackupMetadata, TimestampsCarryTheLocalOffset) {
  const std::string stamp = metadata_timestamp(test::local_time(2026, 7, 1, 21, 4, 59));
  // The length is 19 characters for date and time, plus a sign, two hour digits, a colon and two
  // minute digits: 19 + 6 = 25. That puts the sign at index 19 and the colon at index 22.
  ASSERT_EQ(stamp.size(), 25u) << stamp;
  EXPECT_EQ(stamp.substr(0, 19), "2026-07-01T21:04:59");
  EXPECT_TRUE(stamp[19] == '+' || stamp[19] == '-') << stamp;
  EXPECT_EQ(stamp[22], ':');
}

}  // namespace
}  // namespace deckhort
