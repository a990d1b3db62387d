// Start-up of the window: the data folder, seeding and reading the configuration, the folder
// lookup, the tabs, start-ups that cannot go on, and the handler for unexpected errors.

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include "app/app.h"
#include "app/app_config.h"
#include "app/observable_text.h"
#include "app/window_context.h"
#include "deckhort/base/text.h"
#include "window_env.h"

namespace deckhort::test {
namespace {

namespace fs = std::filesystem;

// Turns the test's \n into the platform's line ends, so the seeded files compare equal on any
// system.
std::string nl(std::string text) { return with_platform_line_ends(text); }

TEST(WindowStartup, FirstStartLaysOutDataAndSeedsShippedDefaults) {
  WindowEnv env;
  app::App& app = env.start();

  for (const char* folder : {"config", "backups", "templates", "logs"}) {
    EXPECT_TRUE(fs::is_directory(env.app_dir() / "data" / folder)) << folder;
  }
  // Rules and profiles are copied byte for byte from the resource folder.
  for (const char* file : {"settings_rules.json", "profiles.json"}) {
    EXPECT_EQ(read_file(env.config() / file), read_file(env.resources() / "deckhort" / "config" / file)) << file;
  }
  // The catalog is not copied; it is seeded as this empty skeleton.
  EXPECT_EQ(read_file(env.config() / "options_catalog.json"),
            nl("{\n  \"generated_at\": null,\n  \"source\": null,\n  \"keys\": {}\n}\n"));

  EXPECT_EQ(app.windowTitle().toStdString(), "Deckhort 1.0.2");
  // 980×720, or less where the screen has less room (the offscreen screen is 800 wide).
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  // The margins are 16 and 40; on the offscreen screen that is 800 wide, min(980, 800 - 16) gives
  // a width of 784.
  EXPECT_EQ(app.size(), QSize(std::min(980, area.width() - 16), std::min(720, area.height() - 40)));
  auto* tabs = env.find<QTabWidget>("tabs");
  ASSERT_EQ(tabs->count(), 3);
  EXPECT_EQ(tabs->tabText(0).toStdString(), "Vollsicherung");
  EXPECT_EQ(tabs->tabText(1).toStdString(), "Einstellungen migrieren");
  EXPECT_EQ(tabs->tabText(2).toStdString(), "Vollbackup wiederherstellen");
  // The entry shows the found folder, written with path_text.
  EXPECT_EQ(env.find<QLineEdit>("vdj_folder_entry")->text().toStdString(), path_text(env.vdj()));
  const app::JobFlags flags = env.context().flags;
  // All three job flags start switched on.
  EXPECT_TRUE(flags.use_longpaths && flags.continue_on_error && flags.verbose);
}

TEST(WindowStartup, ExistingConfigurationIsNeverOverwritten) {
  WindowEnv env;
  const std::string profiles = "{\"minimum\": [\"Covers\"]}";
  const std::string catalog = "{\"keys\": {\"x\": 1}}";
  write_file(env.config() / "profiles.json", profiles);
  write_file(env.config() / "options_catalog.json", catalog);
  env.start();
  EXPECT_EQ(read_file(env.config() / "profiles.json"), profiles);
  EXPECT_EQ(read_file(env.config() / "options_catalog.json"), catalog);
  // The profiles are read from the existing file, not from the shipped defaults, as the compact
  // dump shows.
  EXPECT_EQ(env.context().profiles().dump(), "{\"minimum\":[\"Covers\"]}");
}

TEST(WindowStartup, WithoutShippedDefaultsSeedsEmptyObjectsAndRulesGetOnlyTheCatalogPath) {
  WindowEnv env(/*shipped_defaults=*/false);
  env.start();
  EXPECT_EQ(read_file(env.config() / "settings_rules.json"), nl("{}\n"));
  EXPECT_EQ(read_file(env.config() / "profiles.json"), nl("{}\n"));
  // In memory the rules hold just catalog_path, pointing at the seeded catalog, while the file on
  // disk stays {}.
  ASSERT_EQ(env.context().rules().size(), 1u);
  EXPECT_EQ(env.context().rules()["catalog_path"], path_text(env.config() / "options_catalog.json"));
  EXPECT_EQ(read_file(env.config() / "settings_rules.json"), nl("{}\n"));
}

TEST(WindowStartup, FolderNotFoundLeavesTheEntryEmpty) {
  WindowEnv env;
  env.vdj_found = false;
  env.start();
  // The shared folder variable and both tabs' entries stay empty when the lookup fails.
  EXPECT_TRUE(env.context().vdj_folder_var->get().isEmpty());
  EXPECT_TRUE(env.find<QLineEdit>("vdj_folder_entry")->text().isEmpty());
  EXPECT_TRUE(env.find<QLineEdit>("migrate_vdj_entry")->text().isEmpty());
}

// A start-up that cannot go on names the file and the reason, and writes nothing over it.
TEST(WindowStartup, BrokenConfigurationStopsTheStartNamingTheFile) {
  // Each case gives the file to break, its content and a phrase the start-up message must contain.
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
    // A fresh environment for each case, so one broken file cannot affect the next start.
    WindowEnv env;
    write_file(env.config() / c.file, c.content);
    try {
      env.start();
      ADD_FAILURE() << "the start went on";
    } catch (const app::StartupError& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find(c.file), std::string::npos) << message;
      EXPECT_NE(message.find(c.reason), std::string::npos) << message;
    }
    // The broken file is left exactly as written.
    EXPECT_EQ(read_file(env.config() / c.file), c.content);
  }
}

TEST(WindowStartup, DataFolderThatCannotBeCreatedStopsTheStart) {
  WindowEnv env;
  // A plain file at the data path keeps the data folder from being created.
  write_file(env.app_dir() / "data", "a file in the way");
  try {
    env.start();
    ADD_FAILURE() << "the start went on";
  } catch (const app::StartupError& e) {
    EXPECT_NE(std::string(e.what()).find("data"), std::string::npos) << e.what();
  }
  EXPECT_EQ(read_file(env.app_dir() / "data"), "a file in the way");
}

TEST(WindowStartup, UnexpectedErrorInACallbackShowsABoxAndTheWindowGoesOn) {
  WindowEnv env;
  app::App& app = env.start();
  // Throws from an event-loop callback with an empty error code, after the window is already up.
  QTimer::singleShot(0, &app, [] { throw std::filesystem::filesystem_error("kaputt", std::error_code()); });
  ASSERT_TRUE(wait_until([&] { return !env.prompter().prompts.empty(); }));
  const Prompt box = env.prompter().prompts.front();
  EXPECT_EQ(box.title, "Unerwarteter Fehler");
  // The box names both the exception type and its message.
  EXPECT_NE(box.text.find("filesystem_error"), std::string::npos) << box.text;
  EXPECT_NE(box.text.find("kaputt"), std::string::npos) << box.text;

  // Still usable: a button press works as before.
  env.prompter().prompts.clear();
  // With the folder variable cleared, the button can only answer with the not-found box, which
  // proves handlers still run.
  env.context().vdj_folder_var->set(QString());
  env.click("open_folder_button");
  ASSERT_EQ(env.prompter().prompts.size(), 1u);
  EXPECT_EQ(env.prompter().prompts[0].text, "VirtualDJ-Ordner nicht gefunden.");
}

}  // namespace
}  // namespace deckhort::test
