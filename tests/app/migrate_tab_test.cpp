// The Migration tab: profiles and the folder checklist, the start checks, and migrations run
// through the window into a real target folder.

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGridLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "app/app.h"
#include "app/backup_selector.h"
#include "app/observable_text.h"
#include "app/window_context.h"
#include "deckhort/base/text.h"
#include "window_env.h"

namespace deckhort::test {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// Lists a folder's direct entries, not recursing; a missing folder yields an empty list. Entry
// order is not fixed, so callers only count entries or read the only one.
std::vector<fs::path> files_in(const fs::path& folder) {
  std::vector<fs::path> found;
  if (!fs::exists(folder)) return found;
  for (const auto& entry : fs::directory_iterator(folder)) found.push_back(entry.path());
  return found;
}

// One profile case: the profiles JSON, the backup's folders, and the folders expected ticked in
// each mode.
struct ProfileCase {
  const char* name;
  const char* profiles;
  Names folders;
  Names minimum;      // ticked in mode "minimum"
  Names recommended;  // ticked in mode "recommended" (the default)

  friend void PrintTo(const ProfileCase& c, std::ostream* out) { *out << c.name; }
};

class ProfileTest : public ::testing::TestWithParam<ProfileCase> {};

// Windows keeps "Cache" and "cache" as one folder: there only the other letter case is present.
#ifdef _WIN32
const ProfileCase LETTER_CASE{
    "LetterCaseMattersAndUnknownNamesDoNothing", R"({"minimum": ["cache", "Nope"]})", {"Cache"}, {}, {"Cache"}};
#else
// Elsewhere both spellings exist; "cache" ticks only its exact spelling, "Nope" names no folder
// and is ignored, and with no "recommended" entry that mode ticks all.
const ProfileCase LETTER_CASE{"LetterCaseMattersAndUnknownNamesDoNothing",
                              R"({"minimum": ["cache", "Nope"]})",
                              {"Cache", "cache"},
                              {"cache"},
                              {"Cache", "cache"}};
#endif

// The default mode is checked first; switching to minimum and back must restore the recommended
// ticks, not keep the minimum ones.
TEST_P(ProfileTest, ModeTicksTheProfilesFolders) {
  const ProfileCase& c = GetParam();
  WindowEnv env;
  env.write_profiles(c.profiles);
  env.make_backup("25-01-01_10-00-00_PC", c.folders);
  env.start();
  EXPECT_EQ(env.checklist(), c.folders);
  EXPECT_EQ(env.ticked(), c.recommended);

  QTest::mouseClick(env.find<QRadioButton>("mode_minimum"), Qt::LeftButton);
  EXPECT_EQ(env.ticked(), c.minimum);
  QTest::mouseClick(env.find<QRadioButton>("mode_recommended"), Qt::LeftButton);
  EXPECT_EQ(env.ticked(), c.recommended);
}

// Rules as the cases check them: exclude beats include; an array means include; a mode absent,
// empty or of the wrong kind ticks every folder; exclude alone starts from all; unknown mode keys
// and a non-object top level are ignored.
INSTANTIATE_TEST_SUITE_P(
    Profiles, ProfileTest,
    ::testing::Values(
        ProfileCase{"ExcludeWinsOverInclude",
                    R"({"recommended": {"include": ["Covers", "Tidal"], "exclude": ["Tidal"]}})",
                    {"Cache", "Covers", "Tidal"},
                    {"Cache", "Covers", "Tidal"},
                    {"Covers"}},
        ProfileCase{"ArrayIsIncludeAndMissingModeTicksAll",
                    R"({"minimum": ["Covers"]})",
                    {"Cache", "Covers", "Tidal"},
                    {"Covers"},
                    {"Cache", "Covers", "Tidal"}},
        ProfileCase{"ExcludeOnly",
                    R"({"recommended": {"exclude": ["Cache"]}, "minimum": {}})",
                    {"Cache", "Covers", "Tidal"},
                    {"Cache", "Covers", "Tidal"},
                    {"Covers", "Tidal"}},
        ProfileCase{"EmptyArrayTicksAll",
                    R"({"recommended": [], "other": ["Cache"]})",
                    {"Cache", "Covers", "Tidal"},
                    {"Cache", "Covers", "Tidal"},
                    {"Cache", "Covers", "Tidal"}},
        LETTER_CASE,
        ProfileCase{"WrongKindsCountAsEmpty",
                    R"({"minimum": 5, "recommended": {"include": "Cache", "exclude": [1]}})",
                    {"Cache", "Covers"},
                    {"Cache", "Covers"},
                    {"Cache", "Covers"}},
        ProfileCase{
            "TopLevelNotAnObject", R"(["Cache"])", {"Cache", "Covers"}, {"Cache", "Covers"}, {"Cache", "Covers"}}),
    [](const ::testing::TestParamInfo<ProfileCase>& param_info) { return std::string(param_info.param.name); });

// The shipped profiles on the sub-folders of real VirtualDJ home folders: caches, downloads and
// binaries stay out of "Empfohlen"; "Minimum" carries filters, mappings and playlists only.
TEST(ShippedProfiles, KeepUserContentAndLeaveCachesOut) {
  // Ten folders as found in VirtualDJ home folders; Cache, Devices, Plugins64 and Tidal must stay
  // out of the recommended ticks.
  WindowEnv env;
  env.make_backup("25-01-01_10-00-00_PC", {"Cache", "Devices", "Folders", "History", "Mappers", "Playlists",
                                           "Plugins64", "Sampler", "Skins", "Tidal"});
  env.start();
  EXPECT_EQ(env.ticked(), (Names{"Folders", "History", "Mappers", "Playlists", "Sampler", "Skins"}));
  QTest::mouseClick(env.find<QRadioButton>("mode_minimum"), Qt::LeftButton);
  EXPECT_EQ(env.ticked(), (Names{"Folders", "Mappers", "Playlists"}));
}

// Code-point order puts "." (0x2E) before capitals, "_" (0x5F) between capitals and lower case;
// seven boxes fill two rows of three and a third row of one.
TEST(FolderChecklist, SortsByCodePointAndFillsRowsOfThree) {
#ifdef _WIN32
  // "beta" sorts after "alpha", in the same last place that "cache" takes elsewhere.
  const std::string lower_twin = "beta";  // Windows keeps "cache" and "Cache" as one folder
#else
  const std::string lower_twin = "cache";
#endif
  WindowEnv env;
  env.make_backup("25-01-01_10-00-00_PC", {lower_twin, "Cache", "Covers", "Zeta", "alpha", ".hidden", "_under"});
  // A plain file beside the folders must not appear in the checklist.
  write_file(env.backups() / "25-01-01_10-00-00_PC" / "VirtualDJ" / "plain.txt", "not a folder");
  env.start();
  EXPECT_EQ(env.checklist(), (Names{".hidden", "Cache", "Covers", "Zeta", "_under", "alpha", lower_twin}));

  auto* frame = env.find<QWidget>("folders_frame");
  auto* grid = qobject_cast<QGridLayout*>(frame->layout());
  ASSERT_NE(grid, nullptr);
  std::vector<std::pair<int, int>> cells;
  for (auto* box : frame->findChildren<QCheckBox*>(QStringLiteral("folder_check"))) {
    int row = 0, column = 0, row_span = 0, column_span = 0;
    grid->getItemPosition(grid->indexOf(box), &row, &column, &row_span, &column_span);
    cells.emplace_back(row, column);
  }
  // Row-major positions: box n sits at row n / 3, column n % 3.
  EXPECT_EQ(cells, (std::vector<std::pair<int, int>>{{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}, {2, 0}}));
}

TEST(FolderChecklist, BackupWithoutVirtualDJListsItsOwnFolders) {
  WindowEnv env;
  // Built with the fourth argument false, the backup still yields its two folders in the
  // checklist.
  env.make_backup("25-01-01_10-00-00_PC", {"Mappers", "Playlists"}, std::nullopt, false);
  env.start();
  EXPECT_EQ(env.checklist(), (Names{"Mappers", "Playlists"}));
}

// Cache is excluded from recommended, so each reset must untick it even after a user ticked all.
TEST(FolderChecklist, PickRefreshAndBackupResetHandMadeTicks) {
  WindowEnv env;
  env.write_profiles(R"({"recommended": {"exclude": ["Cache"]}})");
  env.make_backup("25-01-01_10-00-00_PC", {"Cache", "Mappers"});
  env.make_backup("25-01-02_10-00-00_PC", {"Cache", "Playlists", "Sampler"});
  env.start();
  auto* combo = env.find<app::BackupSelector>("backup_combo");
  EXPECT_EQ(combo->selection(), "25-01-02_10-00-00_PC");  // newest first
  EXPECT_EQ(env.ticked(), (Names{"Playlists", "Sampler"}));

  env.click("folders_all_on");
  EXPECT_EQ(env.ticked(), (Names{"Cache", "Playlists", "Sampler"}));
  // Refresh drops the hand-made "all on" and reapplies the profile.
  env.click("migrate_refresh");
  EXPECT_EQ(env.ticked(), (Names{"Playlists", "Sampler"}));

  env.click("folders_all_off");
  EXPECT_TRUE(env.ticked().empty());
  combo->setCurrentIndex(1);
  // The test emits activated itself after setting the index, as a user's pick would, and that
  // signal triggers the reload.
  emit combo->activated(1);
  EXPECT_EQ(combo->selection(), "25-01-01_10-00-00_PC");
  EXPECT_EQ(env.checklist(), (Names{"Cache", "Mappers"}));
  EXPECT_EQ(env.ticked(), (Names{"Mappers"}));

  // A finished full backup refreshes the lists too; the selection made by hand stays.
  env.find<QWidget>("folders_frame")->findChildren<QCheckBox*>(QStringLiteral("folder_check"))[1]->setChecked(false);
  // After the refresh the chosen backup is still the older one, and its ticks return to the
  // profile's Mappers although a box was just unticked.
  env.context()._refresh_backups();
  EXPECT_EQ(combo->selection(), "25-01-01_10-00-00_PC");
  EXPECT_EQ(env.ticked(), (Names{"Mappers"}));
}

// One refusal case: whether a backup is made, whether it is deleted after start, the target folder
// text, and the expected error text.
struct CheckCase {
  const char* name;
  bool make_backup;
  bool delete_backup;
  std::string folder_text;  // "<target>" for the real target
  std::string message;

  friend void PrintTo(const CheckCase& c, std::ostream* out) { *out << c.name; }
};

class StartCheckTest : public ::testing::TestWithParam<CheckCase> {};

TEST_P(StartCheckTest, RefusesWithAnErrorBoxAndNoLogFile) {
  const CheckCase& c = GetParam();
  WindowEnv env;
  if (c.make_backup) env.make_backup("25-01-01_10-00-00_PC", {"Mappers"}, settings_xml({{"a", "1"}}));
  env.start();
  // Removed only after start, the backup is still listed but gone from disk.
  if (c.delete_backup) fs::remove_all(env.backups() / "25-01-01_10-00-00_PC");
  // The target folder is set through the context's variable, not through a widget.
  env.context().vdj_folder_var->set(
      QString::fromStdString(c.folder_text == "<target>" ? path_text(env.vdj()) : c.folder_text));
  QTest::mouseClick(env.find<QPushButton>("migrate_start"), Qt::LeftButton);

  const auto errors = env.prompter().of_kind("error");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].title, "Fehler");
  EXPECT_EQ(errors[0].text, c.message);
  // Each refusal must come before the run writes a log file or any pane text.
  EXPECT_TRUE(files_in(env.logs()).empty());
  EXPECT_TRUE(env.pane_text("log_migrate").empty());
}

INSTANTIATE_TEST_SUITE_P(
    Checks, StartCheckTest,
    ::testing::Values(CheckCase{"NoBackup", false, false, "<target>", "Bitte zuerst ein Backup auswählen."},
                      CheckCase{"BackupGone", true, true, "<target>", "Bitte zuerst ein Backup auswählen."},
                      CheckCase{"EmptyTarget", true, false, "", "Ziel-VDJ-Ordner nicht gefunden."},
                      CheckCase{"MissingTarget", true, false, "/no/such/VirtualDJ", "Ziel-VDJ-Ordner nicht gefunden."}),
    [](const ::testing::TestParamInfo<CheckCase>& param_info) { return std::string(param_info.param.name); });

class MigrationRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env.ship_catalog({"masterVolume", "pitchRange", "crossfaderCurve"});
    write_file(env.vdj() / "settings.xml",
               settings_xml({{"masterVolume", "0.5"}, {"pitchRange", "8"}, {"crossfaderCurve", "1"}}));
    write_file(env.vdj() / "Mappers" / "file.txt", "target's own");
  }

  // Starts the migration and waits until the job has ended.
  void migrate() {
    QTest::mouseClick(env.find<QPushButton>("migrate_start"), Qt::LeftButton);
    ASSERT_TRUE(wait_until([this] { return env.context().jobs().running() == 0; }));
  }

  std::string target_settings() { return read_file(env.vdj() / "settings.xml"); }

  WindowEnv env;
};

TEST_F(MigrationRunTest, NoFolderTickedStillBacksUpTheTargetAndMergesAutomatically) {
  env.make_backup("25-01-01_10-00-00_PC", {"Mappers", "Playlists"},
                  settings_xml({{"masterVolume", "0.9"}, {"pitchRange", "12"}, {"crossfaderCurve", "1"}}));
  env.start();
  QTest::mouseClick(env.find<QPushButton>("folders_all_off"), Qt::LeftButton);
  // The bar is set to 40 beforehand so the test can see it reset to 0 when the job ends.
  env.find<QProgressBar>("pb_migrate")->setValue(40);
  migrate();

  const std::string pane = env.pane_text("log_migrate");
  EXPECT_EQ(pane.rfind("Starte Migration von Backup: 25-01-01_10-00-00_PC\nApp-Verzeichnis: ", 0), 0u) << pane;
  EXPECT_NE(pane.find("\nZiel-Vollsicherung: "), std::string::npos);
  EXPECT_NE(pane.find("\nMigration Ordner abgeschlossen.\nDateien gesamt: 0\n"), std::string::npos);
  // The backup differs in masterVolume and pitchRange; crossfaderCurve is 1 on both sides, so 2
  // keys are migrated.
  EXPECT_TRUE(pane.ends_with("\nsettings.xml migriert: 2 Keys (automatisch via Options-Katalog)\nMigration fertig."))
      << pane;
  EXPECT_EQ(env.find<QProgressBar>("pb_migrate")->value(), 0);
  // The target already holds settings.xml, so no confirmation prompt appears.
  EXPECT_TRUE(env.prompter().prompts.empty());

  // The target's backup is a new folder; no folder was copied; the keys were merged.
  EXPECT_EQ(files_in(env.backups()).size(), 2u);
  EXPECT_FALSE(fs::exists(env.vdj() / "Playlists"));
  EXPECT_EQ(read_file(env.vdj() / "Mappers" / "file.txt"), "target's own");
  EXPECT_NE(target_settings().find("<masterVolume>0.9</masterVolume>"), std::string::npos);
  EXPECT_TRUE(fs::exists(env.vdj() / "settings.xml.bak"));

  // The same entries went into the run's log file.
  const auto logs = files_in(env.logs());
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0].filename().string().rfind("migrate_", 0), 0u);
  EXPECT_NE(read_file(logs[0]).find("Migration fertig."), std::string::npos);
}

// The profile ticks Mappers and Playlists; Cache stays unticked and must not be copied.
TEST_F(MigrationRunTest, CopiesTickedFoldersAndMergesTheStoredKeys) {
  env.write_profiles(R"({"recommended": ["Mappers", "Playlists"]})");
  env.make_backup("25-01-01_10-00-00_PC", {"Mappers", "Playlists", "Cache"},
                  settings_xml({{"masterVolume", "0.9"}, {"pitchRange", "12"}, {"crossfaderCurve", "3"}}));
  env.start();
  QTest::mouseClick(env.find<QCheckBox>("do_target_backup"), Qt::LeftButton);  // off
  // Only pitchRange is picked, so masterVolume keeps the target's 0.5 although the backup holds
  // 0.9.
  env.context().set_selected_setting_keys({"settings/options/pitchRange"});
  migrate();

  const std::string pane = env.pane_text("log_migrate");
  EXPECT_EQ(pane.find("Ziel-Vollsicherung"), std::string::npos);
  EXPECT_NE(pane.find("== Migriere Ordner: Mappers"), std::string::npos);
  EXPECT_TRUE(pane.ends_with("\nsettings.xml migriert: 1 Keys (manuelle Auswahl)\nMigration fertig.")) << pane;
  EXPECT_EQ(files_in(env.backups()).size(), 1u);
  // Overwrite is on by default, so the backup's Mappers file replaces the target's.
  EXPECT_EQ(read_file(env.vdj() / "Mappers" / "file.txt"), "from 25-01-01_10-00-00_PC/Mappers");
  EXPECT_TRUE(fs::exists(env.vdj() / "Playlists" / "file.txt"));
  EXPECT_FALSE(fs::exists(env.vdj() / "Cache"));
  const std::string settings = target_settings();
  EXPECT_NE(settings.find("<pitchRange>12</pitchRange>"), std::string::npos);
  EXPECT_NE(settings.find("<masterVolume>0.5</masterVolume>"), std::string::npos);
}

TEST_F(MigrationRunTest, ASelectionAppliedWhileTheJobCopiesCountsForItsSettingsStep) {
  // Enough files in the target that its backup is still running when the selection arrives.
  for (int i = 0; i < 300; ++i) write_file(env.vdj() / "History" / ("list" + std::to_string(i) + ".m3u"), "#");
  env.make_backup("25-01-01_10-00-00_PC", {"Mappers"},
                  settings_xml({{"masterVolume", "0.9"}, {"pitchRange", "12"}, {"crossfaderCurve", "1"}}));
  env.start();
  QTest::mouseClick(env.find<QPushButton>("migrate_start"), Qt::LeftButton);
  // The selection is made after the start click, yet the settings step still reads it, which the
  // "1 Keys" line and the unchanged masterVolume show.
  env.context().set_selected_setting_keys({"settings/options/pitchRange"});
  ASSERT_TRUE(wait_until([this] { return env.context().jobs().running() == 0; }));
  EXPECT_TRUE(
      env.pane_text("log_migrate").ends_with("\nsettings.xml migriert: 1 Keys (manuelle Auswahl)\nMigration fertig."));
  EXPECT_NE(target_settings().find("<masterVolume>0.5</masterVolume>"), std::string::npos);
}

TEST_F(MigrationRunTest, AdditiveCopyKeepsTheTargetsFiles) {
  env.write_profiles(R"({"recommended": ["Mappers"]})");
  env.make_backup("25-01-01_10-00-00_PC", {"Mappers"}, settings_xml({{"masterVolume", "0.5"}}));
  env.start();
  QTest::mouseClick(env.find<QCheckBox>("do_target_backup"), Qt::LeftButton);
  // Overwrite off: existing target files are skipped and logged as SKIP[DST_EXISTS].
  QTest::mouseClick(env.find<QCheckBox>("overwrite"), Qt::LeftButton);
  migrate();
  EXPECT_EQ(read_file(env.vdj() / "Mappers" / "file.txt"), "target's own");
  EXPECT_NE(env.pane_text("log_migrate").find("SKIP[DST_EXISTS]"), std::string::npos);
}

TEST_F(MigrationRunTest, MissingSettingsInTheBackupIsLoggedAndTheJobEnds) {
  // The backup is written without a settings.xml.
  env.make_backup("25-01-01_10-00-00_PC", {"Mappers"});
  env.start();
  QTest::mouseClick(env.find<QCheckBox>("do_target_backup"), Qt::LeftButton);
  migrate();
  const std::string pane = env.pane_text("log_migrate");
  const fs::path missing = env.backups() / "25-01-01_10-00-00_PC" / "VirtualDJ" / "settings.xml";
  EXPECT_TRUE(pane.ends_with("\nBackup settings.xml nicht gefunden: " + path_text(missing) + "\nMigration fertig."))
      << pane;
  // The migration went on, but what it left undone needs a box, not only a log line.
  const auto boxes = env.prompter().of_kind("error");
  // Exactly one box, titled "Unvollständig", names the missing file and points to the log.
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].title, "Unvollständig");
  EXPECT_EQ(boxes[0].text, "Nicht übernommen: settings.xml: Backup settings.xml nicht gefunden: " + path_text(missing) +
                               " Details im Protokoll.");
}

// A folder that cannot be made is an expected failure: the usual box, no trace, and the steps
// after it left undone.
TEST_F(MigrationRunTest, AFolderThatCannotBeMadeEndsTheJobWithABoxAndNoTrace) {
  env.write_profiles(R"({"recommended": ["Playlists"]})");
  env.make_backup("25-01-01_10-00-00_PC", {"Playlists"}, settings_xml({{"masterVolume", "0.9"}}));
  // A file sits where the Playlists folder must go, so creating the folder fails.
  write_file(env.vdj() / "Playlists", "a file in the way");
  env.start();
  QTest::mouseClick(env.find<QCheckBox>("do_target_backup"), Qt::LeftButton);
  migrate();
  const std::string pane = env.pane_text("log_migrate");
  EXPECT_EQ(pane.find("FATAL"), std::string::npos) << pane;
  EXPECT_EQ(pane.find("Traceback"), std::string::npos) << pane;
  const std::string failure = "Ordner kann nicht angelegt werden: " + path_text(env.vdj() / "Playlists") +
                              " (ein Teil des Pfads ist eine Datei, kein Ordner)";
  // The job stops at that failure, and the log names the two steps it did not run.
  EXPECT_TRUE(pane.ends_with(failure + "\nMigration abgebrochen. Nicht ausgeführt: settings.xml, database.xml."))
      << pane;
  // The settings step never ran, so the target keeps its 0.5.
  EXPECT_NE(target_settings().find("<masterVolume>0.5</masterVolume>"), std::string::npos);
  ASSERT_EQ(env.prompter().of_kind("error").size(), 1u);
  EXPECT_EQ(env.prompter().of_kind("error")[0].title, "Fehler");
  EXPECT_EQ(env.prompter().of_kind("error")[0].text, failure);
  // Even after the failure the bar is back at 0.
  EXPECT_EQ(env.find<QProgressBar>("pb_migrate")->value(), 0);
}

}  // namespace
}  // namespace deckhort::test
