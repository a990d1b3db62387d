// The window's remembered choices when data/config cannot be written: the choice holds for the
// session, and nothing read later from disk takes it back behind the boxes' backs.

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPushButton>
#include <QTest>

#include "app/app.h"
#include "app/settings_dialog.h"
#include "app/window_context.h"
#include "deckhort/backups/backup_metadata.h"
#include "window_env.h"

namespace deckhort::test {
namespace {

namespace fs = std::filesystem;

// The folder read-only for as long as this lives (a bind mount: root writes through chmod).
class ReadOnlyFolder {
 public:
  // Bind-mounts the folder onto itself and remounts it read-only, with shell errors silenced; if
  // the remount fails the bind is undone, so active() is true only when the folder really is
  // read-only.
  explicit ReadOnlyFolder(const fs::path& folder) : folder_(folder) {
    // Single quotes keep a path with spaces as one shell word.
    const std::string quoted = "'" + folder.string() + "'";
    mounted_ = std::system(("mount --bind " + quoted + " " + quoted + " 2>/dev/null").c_str()) == 0;
    if (mounted_ && std::system(("mount -o remount,ro,bind " + quoted + " 2>/dev/null").c_str()) != 0) unmount();
  }
  // Unmounts on destruction so the temporary folder can be written and removed again.
  ~ReadOnlyFolder() { unmount(); }
  ReadOnlyFolder(const ReadOnlyFolder&) = delete;
  ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

  bool active() const { return mounted_; }
  // Safe to call twice: it runs umount only while mounted_ is set and always clears the flag.
  void unmount() {
    if (mounted_) std::system(("umount '" + folder_.string() + "'").c_str());
    mounted_ = false;
  }

 private:
  fs::path folder_;
  bool mounted_ = false;
};

// Returns the linked count from the metadata of the first entry list_backup_folders yields that is
// a backup with metadata; with none, it records a test failure and returns -1.
int newest_backup_links(const WindowEnv& env) {
  for (const BackupFolderInfo& info : list_backup_folders(env.backups())) {
    if (info.kind() == BackupKind::backup && info.metadata) return static_cast<int>(info.metadata->linked);
  }
  ADD_FAILURE() << "no backup";
  return -1;
}

TEST(WindowSettings, AChoiceThatCannotBeSavedHoldsWhenTheSettingsXmlDialogOpens) {
  WindowEnv env;
  const std::string xml = settings_xml({{"port1", "a"}});
  write_file(env.vdj() / "settings.xml", xml);
  write_file(env.vdj() / "Sampler" / "kick.wav", std::string(2000, 'k'));
  env.ship_catalog({"port1"});
  env.start();
  env.click("start_backup_button");
  ASSERT_TRUE(env.wait_idle());
  ASSERT_EQ(newest_backup_links(env), 0) << "the first backup has nothing to link to";

  // The configuration is made read-only only after the first backup, so only saving the new choice
  // fails.
  ReadOnlyFolder read_only(env.config());
  if (!read_only.active()) GTEST_SKIP() << "no read-only bind mount on this machine";
  auto* link = env.find<QCheckBox>("link_previous_check");
  ASSERT_TRUE(link->isChecked());
  // Unchecking triggers a save that fails: one error box, and the box stays unchecked for the
  // session.
  link->click();
  const auto errors = env.prompter().of_kind("error");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].text.find("Einstellungen konnten nicht gespeichert werden: "), std::string::npos)
      << errors[0].text;
  EXPECT_FALSE(link->isChecked());

  // Opening the settings dialog must not reload the old choice from disk and check the box again.
  QTest::mouseClick(env.find<QPushButton>("settings_open"), Qt::LeftButton);
  ASSERT_TRUE(wait_until([&] { return !env.app().findChildren<app::SettingsDialog*>().isEmpty(); }));
  EXPECT_FALSE(link->isChecked());
  EXPECT_FALSE(env.context().window_settings().link_unchanged_files);

  // Once writable again, a new backup still links nothing, and no further error box appears.
  read_only.unmount();
  env.click("start_backup_button");
  ASSERT_TRUE(env.wait_idle());
  EXPECT_EQ(newest_backup_links(env), 0) << "the backup linked although the box says not to";
  EXPECT_EQ(env.prompter().of_kind("error").size(), 1u);
}

}  // namespace
}  // namespace deckhort::test
