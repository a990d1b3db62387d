// Start-up of the window: the data folder, seeding and reading the configuration, the folder
// lookup, the tabs, start-ups that cannot go on, and the handler for unexpected errors.

#include <gtest/gtest.h>

#include <stdexcept>

#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include "app/app.h"
#include "app/backup_tab.h"
#include "app/observable_text.h"
#include "deckhort/text.h"
#include "window_support.h"

namespace deckhort::test::shell {
namespace {

namespace fs = std::filesystem;

std::string nl(std::string text) { return with_platform_line_ends(text); }

TEST(WindowStartup, FirstStartLaysOutDataAndSeedsShippedDefaults) {
  Shell shell;
  app::App& app = shell.start();

  for (const char* folder : {"config", "backups", "templates", "logs"}) {
    EXPECT_TRUE(fs::is_directory(shell.app_dir() / "data" / folder)) << folder;
  }
  for (const char* file : {"settings_rules.json", "profiles.json"}) {
    EXPECT_EQ(read_file(shell.config() / file), read_file(shell.resources() / "deckhort" / "config" / file)) << file;
  }
  EXPECT_EQ(read_file(shell.config() / "options_catalog.json"),
            nl("{\n  \"generated_at\": null,\n  \"source\": null,\n  \"keys\": {}\n}\n"));

  EXPECT_EQ(app.windowTitle().toStdString(), "Deckhort 1.0.2");
  EXPECT_EQ(app.size(), QSize(980, 720));
  ASSERT_EQ(app.tabs->count(), 3);
  EXPECT_EQ(app.tabs->tabText(0).toStdString(), "Vollsicherung");
  EXPECT_EQ(app.tabs->tabText(1).toStdString(), "Einstellungen migrieren");
  EXPECT_EQ(app.tabs->tabText(2).toStdString(), "Vollbackup wiederherstellen");
  EXPECT_EQ(app.tab_backup->vdj_entry->text().toStdString(), path_text(shell.vdj()));
  EXPECT_TRUE(app.use_longpaths_var && app.continue_on_error_var && app.verbose_log_var);
}

TEST(WindowStartup, ExistingConfigurationIsNeverOverwritten) {
  Shell shell;
  const std::string profiles = "{\"minimum\": [\"Covers\"]}";
  const std::string catalog = "{\"keys\": {\"x\": 1}}";
  write_file(shell.config() / "profiles.json", profiles);
  write_file(shell.config() / "options_catalog.json", catalog);
  app::App& app = shell.start();
  EXPECT_EQ(read_file(shell.config() / "profiles.json"), profiles);
  EXPECT_EQ(read_file(shell.config() / "options_catalog.json"), catalog);
  EXPECT_EQ(app.profiles.dump(), "{\"minimum\":[\"Covers\"]}");
}

TEST(WindowStartup, WithoutShippedDefaultsSeedsEmptyObjectsAndRulesGetOnlyTheCatalogPath) {
  Shell shell(/*shipped_defaults=*/false);
  app::App& app = shell.start();
  EXPECT_EQ(read_file(shell.config() / "settings_rules.json"), nl("{}\n"));
  EXPECT_EQ(read_file(shell.config() / "profiles.json"), nl("{}\n"));
  ASSERT_EQ(app.rules.size(), 1u);
  EXPECT_EQ(app.rules["catalog_path"], path_text(shell.config() / "options_catalog.json"));
  EXPECT_EQ(read_file(shell.config() / "settings_rules.json"), nl("{}\n"));
}

TEST(WindowStartup, FolderNotFoundLeavesTheEntryEmpty) {
  Shell shell;
  shell.vdj_found = false;
  app::App& app = shell.start();
  EXPECT_TRUE(app.vdj_folder_var->get().isEmpty());
  EXPECT_TRUE(app.tab_backup->vdj_entry->text().isEmpty());
}

// A start-up that cannot go on names the file and the reason, and writes nothing over it.
TEST(WindowStartup, BrokenConfigurationStopsTheStartNamingTheFile) {
  struct Case {
    const char* file;
    std::string content;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"settings_rules.json", "\xEF\xBB\xBF{}", "Byte-Order-Mark"},
      {"settings_rules.json", "{\"a\": ", "Ungültiges JSON"},
      {"settings_rules.json", "[1, 2]", "JSON-Objekt"},
      {"profiles.json", "{nope}", "Ungültiges JSON"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    Shell shell;
    write_file(shell.config() / c.file, c.content);
    try {
      shell.start();
      ADD_FAILURE() << "the start went on";
    } catch (const app::StartupError& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find(c.file), std::string::npos) << message;
      EXPECT_NE(message.find(c.reason), std::string::npos) << message;
    }
    EXPECT_EQ(read_file(shell.config() / c.file), c.content);
  }
}

TEST(WindowStartup, DataFolderThatCannotBeCreatedStopsTheStart) {
  Shell shell;
  write_file(shell.app_dir() / "data", "a file in the way");
  try {
    shell.start();
    ADD_FAILURE() << "the start went on";
  } catch (const app::StartupError& e) {
    EXPECT_NE(std::string(e.what()).find("data"), std::string::npos) << e.what();
  }
  EXPECT_EQ(read_file(shell.app_dir() / "data"), "a file in the way");
}

TEST(WindowStartup, UnexpectedErrorInACallbackShowsABoxAndTheWindowGoesOn) {
  Shell shell;
  app::App& app = shell.start();
  QTimer::singleShot(0, &app, [] { throw std::filesystem::filesystem_error("kaputt", std::error_code()); });
  ASSERT_TRUE(spin_until([&] { return !shell.prompter().prompts.empty(); }));
  const Prompt box = shell.prompter().prompts.front();
  EXPECT_EQ(box.title, "Unerwarteter Fehler");
  EXPECT_NE(box.text.find("filesystem_error"), std::string::npos) << box.text;
  EXPECT_NE(box.text.find("kaputt"), std::string::npos) << box.text;

  // Still usable: a button press works as before.
  shell.prompter().prompts.clear();
  app.vdj_folder_var->set(QString());
  app.tab_backup->open_button->click();
  ASSERT_EQ(shell.prompter().prompts.size(), 1u);
  EXPECT_EQ(shell.prompter().prompts[0].text, "VirtualDJ-Ordner nicht gefunden.");
}

}  // namespace
}  // namespace deckhort::test::shell
