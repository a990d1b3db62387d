// The "Pfade anpassen" rules are kept per backup source in data/config and offered again.

#include <string>

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include "app/app.h"
#include "app/database_dialog.h"
#include "app/remembered_path_rules.h"
#include "deckhort/backups/backup_metadata.h"
#include "deckhort/platform/json_file.h"
#include "window_env.h"

namespace deckhort::test {
namespace {

namespace fs = std::filesystem;

// Index of the "new folder" column in the "database_prefixes" table. Column 0 holds the old
// prefix.
constexpr int COL_NEW_FOLDER = 2;
// The source path stored in the backup's record. Remembered rules are looked up by this source.
constexpr const char* OLD_MACHINE = "C:\\Users\\DJ\\AppData\\Local\\VirtualDJ";

// Builds a backup whose record names `source` and whose database.xml is a real Windows fixture.
// This gives the database dialog prefixes to offer.
void make_recorded_backup(WindowEnv& env, const std::string& name, const std::string& source) {
  const fs::path backup = env.make_backup(name, {"Playlists"});
  write_file(backup / "VirtualDJ" / "database.xml", read_file(fixture("real/vdj-database-win-v8.4-b.xml")));
  BackupMetadata record;
  record.host = "OLD-PC";
  record.started = "2025-01-01T10:00:00+01:00";
  record.source = source;
  record.complete = true;
  write_backup_metadata(backup, record);
}

// Polls until the dialog exists. dialog stays nullptr if wait_until gives up, which the callers
// assert against.
app::DatabaseDialog* open_dialog(WindowEnv& env) {
  env.click("database_open");
  app::DatabaseDialog* dialog = nullptr;
  wait_until([&] {
    const auto dialogs = env.app().findChildren<app::DatabaseDialog*>();
    if (!dialogs.empty()) dialog = dialogs.front();
    return dialog != nullptr;
  });
  return dialog;
}

TEST(RememberedPathRules, RulesOfAnEarlierSessionAreOfferedForTheSameSourceAndKeptWhenConfirmed) {
  WindowEnv env;
  make_recorded_backup(env, "25-01-01_10-00-00_OLD-PC", OLD_MACHINE);
  // What an earlier session kept: a rule for this source, another for a second machine.
  fs::create_directories(env.config());
  // Two remembered entries under different sources. The lookups at the end check that each source
  // keeps its own rules.
  app::remember_path_rules(env.config(), OLD_MACHINE, {{{"C:\\Users\\DJ\\Music\\", "/home/dj/Musik/"}}, true});
  app::remember_path_rules(env.config(), "/Users/dj/Library/VirtualDJ", {{{"/Users/dj/Music/", "/x/"}}, false});
  env.start();

  app::DatabaseDialog* dialog = open_dialog(env);
  ASSERT_NE(dialog, nullptr);
  auto* table = dialog->findChild<QTableWidget*>(QStringLiteral("database_prefixes"));
  // Row 0 shows the remembered old prefix with its remembered new folder, filled in before the
  // user edits anything.
  ASSERT_EQ(table->item(0, 0)->text().toStdString(), "C:\\Users\\DJ\\Music\\");
  EXPECT_EQ(table->item(0, COL_NEW_FOLDER)->text().toStdString(), "/home/dj/Musik/");

  // Fills in row 2's new folder. After "database_apply" it appears as rules[1], so the stored
  // rules are not a one-to-one copy of the table rows.
  table->item(2, COL_NEW_FOLDER)->setText(QStringLiteral("/Volumes/Samples/"));
  QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("database_apply")), Qt::LeftButton);
  const auto kept = app::remembered_path_rules(env.config(), OLD_MACHINE);
  ASSERT_TRUE(kept.has_value());
  ASSERT_EQ(kept->rules.size(), 2u);
  EXPECT_EQ(kept->rules[1].new_prefix, "/Volumes/Samples/");
  // Applying for OLD_MACHINE leaves the other source's entry untouched.
  EXPECT_EQ(app::remembered_path_rules(env.config(), "/Users/dj/Library/VirtualDJ")->rules[0].new_prefix, "/x/");
}

TEST(RememberedPathRules, ABrokenFileOffersNothingAndIsWrittenAnew) {
  TempDir dir;
  // Unparseable JSON: remembered_path_rules gives an empty optional rather than failing.
  write_file(dir / "path_rules.json", "{ not json");
  EXPECT_FALSE(app::remembered_path_rules(dir.path(), OLD_MACHINE).has_value());
  // Writing replaces the broken file with a fresh one. The JSON check below confirms it parses as
  // an object.
  app::remember_path_rules(dir.path(), OLD_MACHINE, {{{"C:\\Music\\", "/music/"}}, false});
  EXPECT_EQ(app::remembered_path_rules(dir.path(), OLD_MACHINE)->rules[0].old_prefix, "C:\\Music\\");
  EXPECT_TRUE(read_json_file(dir / "path_rules.json").is_object());
}

}  // namespace
}  // namespace deckhort::test
