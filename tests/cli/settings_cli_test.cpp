#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "deckhort/base/text.h"
#include "deckhort/options_catalog/store.h"
#include "deckhort/platform/vdj_running.h"
#include "support/running_program.h"
#include "support/test_support.h"

namespace deckhort {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

// deckhort-cli copied into a temporary folder whose resources hold the shipped rules and a
// local catalog, so that the merges classify offline.
class SettingsCli : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy_file(DECKHORT_CLI_PATH, cli_);
    const fs::path config = dir_ / "resources" / "deckhort" / "config";
    fs::create_directories(config);
    fs::copy_file(fs::path(DECKHORT_SOURCE_DIR) / "resources/deckhort/config/settings_rules.json",
                  config / "settings_rules.json");
    save_catalog(config / "options_catalog.json",
                 {{"pitchRange", {"pitchRange", "Controls", ""}}, {"skin", {"skin", "Skins", ""}}}, "test");
    test::write_file(rules_, json{{"catalog_path", path_text(config / "options_catalog.json")}}.dump());
  }

  test::ProcessOutput run(std::vector<std::string> args) const {
    args.insert(args.begin(), path_text(cli_));
    return test::run_process(args);
  }

  fs::path copy_fixture(const char* name, const char* as) const {
    const fs::path file = dir_ / as;
    test::write_file(file, test::read_file(test::fixture(name)));
    return file;
  }

  test::TempDir dir_;
  fs::path cli_ = dir_ / "deckhort-cli";
  fs::path rules_ = dir_ / "rules.json";
};

TEST_F(SettingsCli, FlattenPrintsKeysInAscendingOrder) {
  const auto out = run({"--json", "flatten", path_text(test::fixture("real/vdj-settings-win-b7131-e.xml"))});
  ASSERT_EQ(out.exit_code, 0) << out.err;
  const json map = json::parse(out.out);
  ASSERT_GT(map.size(), 250u);
  std::string previous;
  for (const auto& [key, entry] : map.items()) {
    EXPECT_LT(previous, key);
    previous = key;
    EXPECT_EQ(entry["path"].get<std::string>(), key.substr(0, key.find('|')));
  }
  EXPECT_EQ(map["settings/options/lastUsedBuild"]["value"], "7131");
}

TEST_F(SettingsCli, DiffListsTheRealPairWithCategories) {
  const auto a = test::fixture("real/vdj-settings-mac-b6613-c.xml");
  const auto b = test::fixture("real/vdj-settings-win-b6613-d.xml");
  const auto out = run({"--json", "diff", path_text(a), path_text(b), "--rules", path_text(rules_)});
  ASSERT_EQ(out.exit_code, 0) << out.err;
  const json items = json::parse(out.out);
  ASSERT_EQ(items.size(), 24u);
  for (const auto& item : items) {
    EXPECT_EQ(item.size(), 6u);
    EXPECT_EQ(item["selected"], item["category"] == "portable" || item["category"] == "risk");
  }
  const auto text = run({"diff", path_text(a), path_text(b), "--rules", path_text(rules_)});
  EXPECT_EQ(split_lines(text.out).size(), 24u);
}

TEST_F(SettingsCli, ApplyAndMigrateWriteTheTargetWithABackup) {
  const fs::path source = copy_fixture("real/vdj-settings-mac-b6613-c.xml", "backup.xml");
  const fs::path target = copy_fixture("real/vdj-settings-win-b6613-d.xml", "settings.xml");
  const std::string original = test::read_file(target);

  const auto applied = run({"--json", "apply", path_text(source), path_text(target), "--key", "settings/skins/skin",
                            "--key", "settings/not/there"});
  ASSERT_EQ(applied.exit_code, 0) << applied.err;
  EXPECT_EQ(json::parse(applied.out), json({{"ok", true}}));
  EXPECT_EQ(test::read_file(dir_ / "settings.xml.bak"), original);
  const auto flat = json::parse(run({"--json", "flatten", path_text(target)}).out);
  const auto source_flat = json::parse(run({"--json", "flatten", path_text(source)}).out);
  EXPECT_EQ(flat["settings/skins/skin"], source_flat["settings/skins/skin"]);

  const auto migrated = run({"--json", "migrate-settings", path_text(source), path_text(target)});
  ASSERT_EQ(migrated.exit_code, 0) << migrated.err;
  const json result = json::parse(migrated.out);
  EXPECT_TRUE(result["ok"].get<bool>());
  EXPECT_EQ(result["message"], "settings.xml migriert: " + std::to_string(result["details"]["count"].get<int>()) +
                                   " Keys (automatisch via Options-Katalog)");

  const auto manual = run({"migrate-settings", path_text(source), path_text(target), "--key", "a", "--key", "b"});
  EXPECT_EQ(manual.exit_code, 0) << manual.err;
  EXPECT_EQ(manual.out, "settings.xml migriert: 2 Keys (manuelle Auswahl)\n");
}

TEST_F(SettingsCli, FailuresGiveTheContractsExitStatus) {
  const fs::path target = copy_fixture("real/vdj-settings-win-b6613-d.xml", "settings.xml");
  const auto missing = run({"migrate-settings", path_text(dir_ / "none.xml"), path_text(target)});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.out, "Backup settings.xml nicht gefunden: " + path_text(dir_ / "none.xml") + "\n");

  test::write_file(dir_ / "broken.xml", "<settings>\n<a>1</a>\n<b>");
  // Refused input is exit 1 everywhere, as for the database.
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{"flatten", path_text(dir_ / "broken.xml")},
        std::vector<std::string>{"diff", path_text(dir_ / "broken.xml"), path_text(target)},
        std::vector<std::string>{"migrate-settings", path_text(dir_ / "broken.xml"), path_text(target)},
        std::vector<std::string>{"apply", path_text(dir_ / "broken.xml"), path_text(target), "--key", "a"}}) {
    const auto broken = run(command);
    EXPECT_EQ(broken.exit_code, 1) << command[0] << ": " << broken.err;
    EXPECT_NE(broken.out.find("Zeile 3"), std::string::npos) << command[0] << ": " << broken.out;
  }

  EXPECT_EQ(run({"apply", path_text(target), path_text(target)}).exit_code, 2);  // --key is required

  // A settings.xml without write permission (the bits decide, also for root) stays as it is.
  const std::string before = test::read_file(target);
  fs::permissions(target, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  const std::string refusal = "Ziel settings.xml ist schreibgeschützt, nichts geändert: " + path_text(target) + "\n";
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{"migrate-settings", path_text(target), path_text(target)},
        std::vector<std::string>{"apply", path_text(target), path_text(target), "--key", "settings/skins/skin"}}) {
    const auto locked = run(command);
    EXPECT_EQ(locked.exit_code, 1) << command[0] << locked.err;
    EXPECT_EQ(locked.out, refusal) << command[0];
  }
  EXPECT_EQ(test::read_file(target), before);
  EXPECT_FALSE(fs::exists(dir_ / "settings.xml.bak"));
}

#ifdef __linux__
// VirtualDJ rewrites its files when it exits: what a restore or migration put there meanwhile
// would be lost. A real process named like it stands in for it.
class SerialCliWhileVirtualDjRuns : public SettingsCli {
 protected:
  void SetUp() override {
    SettingsCli::SetUp();
    if (is_virtualdj_running()) GTEST_SKIP() << "VirtualDJ already runs on this machine";
    virtualdj_ = std::make_unique<test::RunningProgram>(dir_ / "virtualdj.exe");
    for (int tries = 0; tries < 250 && !is_virtualdj_running(); ++tries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(is_virtualdj_running());
  }

  std::unique_ptr<test::RunningProgram> virtualdj_;
};

TEST_F(SerialCliWhileVirtualDjRuns, RestoreAndMigrationsRefuseUnlessForcedAndBackupNotesIt) {
  const fs::path backup = dir_ / "backups" / "2024-01-01_000000_host" / "VirtualDJ";
  const fs::path target = dir_ / "vdj";
  test::write_file(backup / "mappers" / "a.xml", "from backup");
  test::write_file(target / "mappers" / "a.xml", "mine");
  const fs::path source_xml = copy_fixture("real/vdj-settings-mac-b6613-c.xml", "backup.xml");
  const fs::path target_xml = copy_fixture("real/vdj-settings-win-b6613-d.xml", "vdj/settings.xml");
  const std::string settings_before = test::read_file(target_xml);
  const std::string refusal = "VirtualDJ läuft noch. Bitte VirtualDJ zuerst beenden oder --force angeben.";

  const std::vector<std::vector<std::string>> commands = {
      {"restore", path_text(backup), path_text(target), "--no-snapshot"},
      {"migrate-folders", path_text(backup), path_text(target), "mappers"},
      {"migrate-settings", path_text(source_xml), path_text(target_xml)},
      {"apply", path_text(source_xml), path_text(target_xml), "--key", "settings/skins/skin"},
  };
  for (const auto& command : commands) {
    const auto refused = run(command);
    EXPECT_EQ(refused.exit_code, 1) << command[0] << refused.err;
    EXPECT_EQ(refused.out, refusal + "\n") << command[0];
  }
  const auto as_json = run({"--json", "restore", path_text(backup), path_text(target), "--no-snapshot"});
  EXPECT_EQ(as_json.exit_code, 1);
  EXPECT_FALSE(json::parse(as_json.out)["ok"].get<bool>());
  EXPECT_EQ(json::parse(as_json.out)["message"], refusal);
  EXPECT_EQ(test::read_file(target / "mappers" / "a.xml"), "mine");
  EXPECT_EQ(test::read_file(target_xml), settings_before);

  for (auto command : commands) {
    command.push_back("--force");
    const auto forced = run(command);
    EXPECT_EQ(forced.exit_code, 0) << command[0] << forced.out << forced.err;
  }
  EXPECT_EQ(test::read_file(target / "mappers" / "a.xml"), "from backup");
  EXPECT_NE(test::read_file(target_xml), settings_before);

  const auto backed_up = run({"backup", path_text(target), path_text(dir_ / "backups")});
  EXPECT_EQ(backed_up.exit_code, 0) << backed_up.err;
  EXPECT_NE(backed_up.err.find(std::string(VIRTUALDJ_RUNNING_BACKUP_NOTE)), std::string::npos) << backed_up.err;
}
#endif

}  // namespace
}  // namespace deckhort
