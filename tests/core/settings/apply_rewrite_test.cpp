// Applying keys rewrites settings.xml and its .bak in a folder others may write to: links
// planted at the names the temporary file once had, or at settings.xml.bak, are never followed.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "deckhort/settings_diff/apply.h"
#include "settings_test_util.h"
#include "support/file_system_faults.h"

#ifdef __linux__
#include <unistd.h>
#endif

namespace deckhort {
namespace {

namespace fs = std::filesystem;

#ifdef __linux__
// The target gets mode 0600 so the last checks can tell that both the rewritten file and the
// backup keep it.
TEST(ApplyRewrite, PlantedLinksChangeNothingOutsideAndBothFilesStayRegular) {
  const test::TempDir dir;
  const fs::path outside = dir / "outside.txt";
  test::write_file(outside, "not yours");
  fs::create_directory(dir / "VirtualDJ");
  const fs::path folder = dir / "VirtualDJ";
  const fs::path source = test::write_settings(dir, "source.xml", "<skin>new</skin>");
  const fs::path target = folder / "settings.xml";
  test::write_file(target, "<settings><skin>old</skin></settings>");
  fs::permissions(target, fs::perms(0600));
  const std::string old_bytes = test::read_file(target);
  // Links at the names a temporary file of this process could take, and the .bak link, all point
  // at outside, so any write that followed one would change "not yours".
  test::plant_links_at_predictable_names(folder, ::getpid(), outside);
  fs::create_symlink(outside, folder / "settings.xml.bak");

  apply_selected_to_target(source, target, {DiffItem{"settings/skin", "", "", "", "portable", true}});

  EXPECT_EQ(test::read_file(outside), "not yours");
  // symlink_status looks at the entry itself, so a link left at either name fails here even if it
  // leads to a regular file.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target)));
  EXPECT_NE(test::read_file(target).find("<skin>new</skin>"), std::string::npos) << test::read_file(target);
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder / "settings.xml.bak")));
  // The backup holds the bytes read before the apply, written as a new regular file where the link
  // was.
  EXPECT_EQ(test::read_file(folder / "settings.xml.bak"), old_bytes);
  EXPECT_EQ(fs::status(folder / "settings.xml.bak").permissions(), fs::perms(0600));
  EXPECT_EQ(fs::status(target).permissions(), fs::perms(0600));
}
#endif

}  // namespace
}  // namespace deckhort
