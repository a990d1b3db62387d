// deckhort-cli offsite as scripts use it, against the real restic: the password from
// RESTIC_PASSWORD_FILE or RESTIC_PASSWORD_COMMAND, JSON results and exit statuses, on a local
// and on a loopback REST repository.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "deckhort/backups/backup_metadata.h"
#include "deckhort/base/text.h"
#include "deckhort/platform/paths.h"
#include "support/restic_repositories.h"
#include "support/test_support.h"

namespace deckhort {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::run_process;
using test::TempDir;
using test::write_file;

class OffsiteCli : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (!test::restic_program()) GTEST_SKIP() << "restic is not installed";
    write_file(dir_ / "password", "Plattenkiste 1999\n");
    if (GetParam()) {
      if (!test::rclone_program()) GTEST_SKIP() << "rclone is not installed";
      server_ = std::make_unique<test::RestServer>(dir_ / "served");
      ASSERT_TRUE(server_->running());
      repo_ = server_->location();
    } else {
      repo_ = path_text(dir_ / "repo");
    }
  }

  test::ProcessOutput cli(std::vector<std::string> args, std::vector<std::string> env = {}) {
    args.insert(args.begin(), DECKHORT_CLI_PATH);
    if (env.empty()) env = {"RESTIC_PASSWORD_FILE=" + path_text(dir_ / "password")};
    env.push_back("RESTIC_PASSWORD=");
    return run_process(args, {}, env);
  }

  TempDir dir_;
  std::unique_ptr<test::RestServer> server_;
  std::string repo_;
};

TEST_P(OffsiteCli, InitBackupSnapshotsRestoreForgetCheck) {
  write_file(dir_ / "vdj/settings.xml", "<settings/>");
  write_file(dir_ / "vdj/Sampler/kick.wav", std::string(3000, 'k'));
  const auto made = cli({"--json", "backup", path_text(dir_ / "vdj"), path_text(dir_ / "backups")});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  const std::string backup = json::parse(made.out)["details"]["backup_dir"];

  ASSERT_EQ(cli({"offsite", "init", "--repo", repo_}).exit_code, 0);
  const auto again = cli({"offsite", "init", "--repo", repo_});
  EXPECT_EQ(again.exit_code, 1);
  EXPECT_NE(again.out.find("liegt schon ein restic-Repository"), std::string::npos) << again.out;

  const auto upload = cli({"--json", "offsite", "backup", "--repo", repo_, backup});
  ASSERT_EQ(upload.exit_code, 0) << upload.out << upload.err;
  const json uploaded = json::parse(upload.out);
  EXPECT_TRUE(uploaded["ok"]);
  const std::string id = uploaded["snapshot_id"];
  EXPECT_EQ(read_backup_folder(path_from_utf8(backup)).metadata->offsite_snapshot, id);
  ASSERT_EQ(cli({"offsite", "backup", "--repo", repo_, backup}).exit_code, 0);

  const auto listed = cli({"--json", "offsite", "snapshots", "--repo", repo_});
  ASSERT_EQ(listed.exit_code, 0) << listed.err;
  const json snapshots = json::parse(listed.out)["snapshots"];
  ASSERT_EQ(snapshots.size(), 2u);
  EXPECT_EQ(snapshots[1]["short_id"], id);
  EXPECT_EQ(snapshots[1]["backup"], path_text(path_from_utf8(backup).filename()));
  EXPECT_EQ(snapshots[1]["kind"], "backup");
  EXPECT_EQ(snapshots[1]["bytes"], 3011);

  const auto restored = cli({"offsite", "restore", "--repo", repo_, id, path_text(dir_ / "zurück")});
  ASSERT_EQ(restored.exit_code, 0) << restored.out << restored.err;
  const fs::path made_folder = dir_ / "zurück" / path_from_utf8(backup).filename();
  EXPECT_NE(restored.out.find(path_text(made_folder)), std::string::npos) << restored.out;
  EXPECT_EQ(test::read_file(made_folder / "VirtualDJ/Sampler/kick.wav"), std::string(3000, 'k'));

  const auto dry = cli({"--json", "offsite", "forget", "--repo", repo_, "--keep-last", "1"});
  ASSERT_EQ(dry.exit_code, 0) << dry.err;
  EXPECT_EQ(json::parse(dry.out)["removed"].size(), 1u);
  EXPECT_FALSE(json::parse(dry.out)["applied"]);
  ASSERT_EQ(cli({"offsite", "forget", "--repo", repo_, "--keep-last", "1", "--apply"}).exit_code, 0);
  EXPECT_EQ(json::parse(cli({"--json", "offsite", "snapshots", "--repo", repo_}).out)["snapshots"].size(), 1u);

  const auto checked = cli({"offsite", "check", "--repo", repo_, "--read-data-subset", "100%"});
  EXPECT_EQ(checked.exit_code, 0) << checked.out << checked.err;
  EXPECT_NE(checked.out.find("keine Fehler"), std::string::npos) << checked.out;
}

TEST_P(OffsiteCli, PasswordComesFromTheEnvironmentAndFailuresExitWithOne) {
  ASSERT_EQ(cli({"offsite", "init", "--repo", repo_}).exit_code, 0);
  // restic splits the command itself (quotes group, a backslash outside them splits) and runs
  // it without a shell; Windows has no cat, but cmd's type.
  const std::string print = is_windows() ? "cmd /c type " : "cat ";
  const auto by_command = cli({"--json", "offsite", "snapshots", "--repo", repo_},
                              {"RESTIC_PASSWORD_COMMAND=" + print + "\"" + path_text(dir_ / "password") + "\""});
  EXPECT_EQ(by_command.exit_code, 0) << by_command.out << by_command.err;

  write_file(dir_ / "wrong", "falsch\n");
  const auto wrong =
      cli({"--json", "offsite", "snapshots", "--repo", repo_}, {"RESTIC_PASSWORD_FILE=" + path_text(dir_ / "wrong")});
  EXPECT_EQ(wrong.exit_code, 1);
  EXPECT_EQ(json::parse(wrong.out)["message"], "Falsches Passwort für das Repository: " + repo_);

  const auto none = cli({"offsite", "snapshots", "--repo", repo_}, {"RESTIC_PASSWORD_FILE="});
  EXPECT_EQ(none.exit_code, 1);
  EXPECT_TRUE(none.out.starts_with("Kein Passwort für das Repository")) << none.out << none.err;

  write_file(dir_ / "half/VirtualDJ/settings.xml", "<settings/>");
  BackupMetadata record;
  record.complete = false;
  write_backup_metadata(dir_ / "half", record);
  const auto refused = cli({"offsite", "backup", "--repo", repo_, path_text(dir_ / "half")});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_NE(refused.out.find("unvollständig"), std::string::npos) << refused.out;

  EXPECT_EQ(cli({"offsite", "snapshots"}).exit_code, 2);
  EXPECT_EQ(cli({"offsite", "check", "--repo", repo_, "--read-data-subset", "viel"}).exit_code, 2);
}

INSTANTIATE_TEST_SUITE_P(LocalAndRest, OffsiteCli, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param_info) {
                           return param_info.param ? "Rest" : "Local";
                         });

}  // namespace
}  // namespace deckhort
