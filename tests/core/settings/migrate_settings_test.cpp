/*
 * Exercises the settings.xml merge against a temporary package folder. Automatic merges classify
 * each backup key with the shipped rules and the catalog, while manual merges copy exactly the
 * keys handed in. Both must leave the target untouched when anything fails. SetUp points the
 * resource folder at a per-test temporary directory, and TearDown restores it, so every test sees
 * the same rules and a two-entry catalog. Results are read back through flatten_settings_xml,
 * whose keys are element paths such as settings/pitchRange.
 */
#include <gtest/gtest.h>

#include <string>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "deckhort/base/error.h"
#include "deckhort/settings_diff/migrate_settings.h"
#include "deckhort/options_catalog/store.h"
#include "deckhort/platform/resources.h"
#include "deckhort/settings_diff/apply.h"
#include "deckhort/base/text.h"
#include "settings_test_util.h"

namespace deckhort {
namespace {

// The merges read the shipped rules from the package folder: a temporary one here, holding a
// copy of the real shipped rules and a local catalog so that nothing is downloaded.
class MergeTest : public ::testing::Test {
 protected:
  // The previous resource folder is saved before switching, and the switch comes before anything
  // is written beneath it, so the rules and catalog land where the merge will look for them.
  void SetUp() override {
    previous_resources_ = resource_dir();
    set_resource_dir(dir_ / "resources");
    const auto config = dir_ / "resources" / "deckhort" / "config";
    test::write_file(config / "settings_rules.json", test::read_file(std::filesystem::path(DECKHORT_SOURCE_DIR) /
                                                                     "resources/deckhort/config/settings_rules.json"));
    // Documents only pitchRange and latency, under sections Controls and Performance. own, mine
    // and both stay undocumented, so the automatic merge never takes them.
    save_catalog(config / "options_catalog.json",
                 {{"pitchRange", {"pitchRange", "Controls", ""}}, {"latency", {"latency", "Performance", ""}}}, "test");
    // The two files share pitchRange, latency and both with different values. own exists only in
    // the backup and mine only in the target, so each test can tell copied, kept and skipped keys
    // apart.
    source_ = test::write_settings(dir_, "backup/settings.xml",
                                   "<pitchRange>8</pitchRange><latency>128</latency><own>1</own><both>x</both>");
    target_ = test::write_settings(dir_, "vdj/settings.xml",
                                   "<pitchRange>6</pitchRange><latency>512</latency><mine>2</mine><both>y</both>");
  }
  // Restores the saved folder so later tests in the same process do not read this test's temporary
  // rules.
  void TearDown() override { set_resource_dir(previous_resources_); }

  FlatMap target_map() const { return flatten_settings_xml(target_); }

  test::TempDir dir_;
  std::filesystem::path previous_resources_;
  std::filesystem::path source_;
  std::filesystem::path target_;
};

// Only pitchRange is copied: 8 replaces 6, latency keeps 512, mine survives, and own is not added.
// The count in the message and in details is the number of copied keys, and a .bak of the old
// target is left beside it.
TEST_F(MergeTest, AutomaticMergeTakesPortableAndRiskOnlyAndCountsThem) {
  const Result result = migrate_settings_xml(source_, target_);
  ASSERT_TRUE(result.ok);
  // pitchRange is documented (portable); latency is blocked; own, mine and both are undocumented.
  EXPECT_EQ(result.message, "settings.xml migriert: 1 Keys (automatisch via Options-Katalog)");
  EXPECT_EQ(result.details.count, 1);
  const FlatMap after = target_map();
  EXPECT_EQ(after.at("settings/pitchRange").value, "8");
  EXPECT_EQ(after.at("settings/latency").value, "512");
  EXPECT_EQ(after.at("settings/mine").value, "2");
  EXPECT_FALSE(after.contains("settings/own"));
  EXPECT_TRUE(std::filesystem::exists(target_.string() + ".bak"));

  // An empty key list merges automatically too.
  EXPECT_EQ(migrate_settings_xml(source_, target_, std::vector<std::string>{}).message,
            "settings.xml migriert: 0 Keys (automatisch via Options-Katalog)");
}

// Every key handed in counts, including settings/gone, which exists in neither file, and
// settings/mine, which exists only in the target and stays 2. So 4 is reported although only
// latency and own change. pitchRange and both, which are not listed, keep the target's values.
TEST_F(MergeTest, ManualMergeTakesExactlyTheGivenKeysAndCountsEveryKeyHandedIn) {
  const Result result = migrate_settings_xml(
      source_, target_, std::vector<std::string>{"settings/latency", "settings/own", "settings/mine", "settings/gone"});
  ASSERT_TRUE(result.ok);
  EXPECT_EQ(result.message, "settings.xml migriert: 4 Keys (manuelle Auswahl)");
  EXPECT_EQ(result.details.count, 4);
  const FlatMap after = target_map();
  EXPECT_EQ(after.at("settings/latency").value, "128");  // volatile, but picked by hand
  EXPECT_EQ(after.at("settings/own").value, "1");
  EXPECT_EQ(after.at("settings/mine").value, "2");
  EXPECT_EQ(after.at("settings/pitchRange").value, "6");
  EXPECT_EQ(after.at("settings/both").value, "y");
}

// Each missing side gives ok false, a German message naming the missing path and empty details.
// Neither the target nor a .bak is written.
TEST_F(MergeTest, MissingFilesAreReportedAndNothingIsWritten) {
  const std::string before = test::read_file(target_);
  const Result no_backup = migrate_settings_xml(dir_ / "none.xml", target_);
  EXPECT_FALSE(no_backup.ok);
  EXPECT_EQ(no_backup.message, "Backup settings.xml nicht gefunden: " + path_text(dir_ / "none.xml"));
  EXPECT_TRUE(no_backup.details.empty());
  const Result no_target = migrate_settings_xml(source_, dir_ / "none.xml");
  EXPECT_FALSE(no_target.ok);
  EXPECT_EQ(no_target.message, "Ziel settings.xml nicht gefunden: " + path_text(dir_ / "none.xml"));
  EXPECT_EQ(test::read_file(target_), before);
  EXPECT_FALSE(std::filesystem::exists(target_.string() + ".bak"));
}

// Without the rules file, merge_selected and merge_auto throw Error instead of returning a Result.
// The unchanged bytes and the absent .bak show the rules are read before any write, even for a
// hand-picked key list.
TEST_F(MergeTest, MissingShippedRulesFailBeforeAnythingIsTouched) {
  std::filesystem::remove(shipped_rules_path());
  const std::string before = test::read_file(target_);
  try {
    merge_selected(source_, target_, {"settings/own"});
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), "Rules file not found: " + path_text(shipped_rules_path()));
  }
  EXPECT_THROW(merge_auto(source_, target_), Error);
  EXPECT_EQ(test::read_file(target_), before);
  EXPECT_FALSE(std::filesystem::exists(target_.string() + ".bak"));
}

// Some DJs lock settings.xml so that VirtualDJ cannot change it; the bits decide, so this
// holds for root too, whom the system would let write.
TEST_F(MergeTest, ALockedTargetIsRefusedAndNothingIsWritten) {
  namespace fs = std::filesystem;
  const std::string before = test::read_file(target_);
  const std::string refusal = "Ziel settings.xml ist schreibgeschützt, nichts geändert: " + path_text(target_);
  // Runs twice, once with only the owner's write bit removed and once with every bit removed, so
  // the refusal cannot depend on the file also being unreadable.
  for (const fs::perms removed : {fs::perms::owner_write, fs::perms::all}) {
    // Resets to owner read-write so each pass starts from the same mode before removing bits.
    fs::permissions(target_, fs::perms::owner_read | fs::perms::owner_write);
    fs::permissions(target_, removed, fs::perm_options::remove);
    // Puts the actual mode into any failure output so the two passes can be told apart.
    SCOPED_TRACE(static_cast<int>(fs::status(target_).permissions()));

    const Result result = migrate_settings_xml(source_, target_);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message, refusal);
    try {
      merge_selected(source_, target_, {"settings/own"});
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), refusal);
    }
    // Gives the owner read access back so the content can be compared even after the pass that
    // removed all bits.
    fs::permissions(target_, fs::perms::owner_read);
    EXPECT_EQ(test::read_file(target_), before);
    // The folder still holds only settings.xml: neither a .bak nor a temporary file was left
    // behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(target_.parent_path()), fs::directory_iterator()), 1);
  }
}

#ifndef _WIN32
// The merge must rewrite the target and refresh an existing backup with the target's mode 0640 and
// the target's owner. It must not use the process umask or the backup's own wide-open mode.
TEST_F(MergeTest, TargetAndItsBackupKeepTheTargetsPermissionBitsAndOwner) {
  namespace fs = std::filesystem;
  const fs::path backup = target_.string() + ".bak";
  test::write_file(backup, "an older backup");
  // A fully open backup that must end up narrowed to the target's bits.
  fs::permissions(backup, fs::perms::all);
  fs::permissions(target_, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // Only root may give a file away; anyone else keeps it as their own.
  const bool give_away = test::running_as_root();
  if (give_away) {
    ASSERT_EQ(::chown(target_.c_str(), 4321, 4322), 0);
  }
  // Captured after the optional chown, so the expected uid and gid are the ones the target really
  // has.
  struct stat original {};
  ASSERT_EQ(::stat(target_.c_str(), &original), 0);

  // With the usual mask a new file would be 0644: readable by everyone, tokens included.
  const mode_t previous_mask = ::umask(022);
  const bool migrated = migrate_settings_xml(source_, target_, std::vector<std::string>{"settings/own"}).ok;
  ::umask(previous_mask);
  ASSERT_TRUE(migrated);

  for (const fs::path& file : {target_, backup}) {
    struct stat written {};
    ASSERT_EQ(::stat(file.c_str(), &written), 0);
    // 07777 keeps the permission, setuid, setgid and sticky bits and drops the file-type bits of
    // st_mode.
    EXPECT_EQ(written.st_mode & 07777, 0640U) << path_text(file);
    EXPECT_EQ(written.st_uid, original.st_uid) << path_text(file);
    EXPECT_EQ(written.st_gid, original.st_gid) << path_text(file);
  }
  EXPECT_EQ(target_map().at("settings/own").value, "1");
}

// The target becomes a relative symlink into a sibling folder. The merge must update the file it
// points to and leave the link itself in place.
TEST_F(MergeTest, ATargetThatIsALinkIsWrittenThroughTheLink) {
  namespace fs = std::filesystem;
  const fs::path real = dir_ / "elsewhere" / "settings.xml";
  fs::create_directories(real.parent_path());
  fs::rename(target_, real);
  fs::create_symlink("../elsewhere/settings.xml", target_);
  const std::string before = test::read_file(real);

  ASSERT_TRUE(migrate_settings_xml(source_, target_, std::vector<std::string>{"settings/own"}).ok);

  EXPECT_TRUE(fs::is_symlink(target_));
  EXPECT_EQ(fs::read_symlink(target_), "../elsewhere/settings.xml");
  EXPECT_EQ(flatten_settings_xml(real).at("settings/own").value, "1");
  // The .bak is created beside the link, not beside the real file, and holds the real file's old
  // content.
  EXPECT_EQ(test::read_file(target_.string() + ".bak"), before);
  // The new content was written in the real file's folder and renamed there: no leftovers.
  EXPECT_EQ(std::distance(fs::directory_iterator(real.parent_path()), fs::directory_iterator()), 1);
  // Beside the link, only the link and its .bak remain.
  EXPECT_EQ(std::distance(fs::directory_iterator(target_.parent_path()), fs::directory_iterator()), 2);
}
#endif

// Uses two real files from different systems and merges by hand every key that is absent from the
// target or has a different value there. Each merged key must then read back with the backup's
// value, and no key of the original target may vanish.
TEST_F(MergeTest, RealFilesMergeAndReadBack) {
  test::write_file(source_, test::read_file(test::fixture("real/vdj-settings-mac-b6613-c.xml")));
  test::write_file(target_, test::read_file(test::fixture("real/vdj-settings-win-b6613-d.xml")));
  const FlatMap source_map = flatten_settings_xml(source_);
  const FlatMap before = target_map();
  std::vector<std::string> keys;
  for (const auto& [key, entry] : source_map) {
    if (!before.contains(key) || before.at(key).value != entry.value) keys.push_back(key);
  }
  ASSERT_FALSE(keys.empty());
  merge_selected(source_, target_, keys);
  const FlatMap after = target_map();
  for (const std::string& key : keys) EXPECT_EQ(after.at(key).value, source_map.at(key).value) << key;
  for (const auto& [key, entry] : before) EXPECT_TRUE(after.contains(key)) << key;
}

}  // namespace
}  // namespace deckhort
