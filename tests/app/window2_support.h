#pragma once

// What the migration tab's window tests share: a prompter that records every box and answers
// from a queue, a window started in a temporary application folder with its own copy of the
// shipped defaults, backups built on disk, and waiting through the event loop.

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QString>

#include "app/prompter.h"
#include "support/test_support.h"
#include "window_support.h"

namespace deckhort::app {
class App;
class MigrateTab;
}  // namespace deckhort::app

namespace deckhort::test {

// The window tests' prompter: records every box and answers from queues.
using RecordingPrompter = shell::ShellPrompter;

// Runs the event loop until the condition holds or the time is up; returns the condition.
inline bool wait_until(const std::function<bool()>& condition, int timeout_ms = 15000) {
  return shell::spin_until(condition, timeout_ms);
}

// A URL on loopback where nothing answers: downloads fail at once.
inline constexpr const char* DEAD_URL = "http://127.0.0.1:1/optionslist.html";

// A window in a fresh temporary application folder. Its resource folder is a copy of the
// shipped defaults whose catalog address leads nowhere, so no test ever reaches the internet.
class WindowEnv {
 public:
  WindowEnv();
  ~WindowEnv();

  std::filesystem::path app_dir() const { return dir_ / "app"; }
  std::filesystem::path resources() const { return dir_ / "resources"; }
  std::filesystem::path config() const { return app_dir() / "data" / "config"; }
  std::filesystem::path backups() const { return app_dir() / "data" / "backups"; }
  std::filesystem::path target() const { return dir_ / "target" / "VirtualDJ"; }
  std::filesystem::path temp(std::string_view relative) const { return dir_ / relative; }

  // Before start(): the user's profiles.json, and a catalog the program ships (the merges of a
  // migration then classify with it instead of downloading).
  void write_profiles(const std::string& json);
  void ship_catalog(const std::vector<std::string>& keys);

  // A backup folder with VirtualDJ/{folder}/file.txt for each folder, and settings.xml when given.
  std::filesystem::path make_backup(const std::string& name, const std::vector<std::string>& folders,
                                    const std::optional<std::string>& settings_xml = std::nullopt,
                                    bool with_virtualdj = true);

  app::App& start();
  app::App& app() { return *app_; }
  app::MigrateTab& tab();
  RecordingPrompter& prompter() { return *prompter_; }

  // Folder names of the checklist in order, and those ticked.
  std::vector<std::string> checklist() const;
  std::vector<std::string> ticked() const;
  std::string pane_text() const;

 private:
  TempDir dir_;
  std::shared_ptr<RecordingPrompter> prompter_ = std::make_shared<RecordingPrompter>();
  std::unique_ptr<app::App> app_;
};

// A settings.xml with the given leaf values under <settings><options>.
std::string settings_xml(const std::vector<std::pair<std::string, std::string>>& options);

// An options list page the catalog parser reads: one section, each key with a description,
// then the bare keys without one.
std::string options_page(const std::vector<std::string>& keys, const std::vector<std::string>& bare_keys = {});

// "opt000" ... : `count` option names starting at `first`.
std::vector<std::string> option_names(int first, int count);

}  // namespace deckhort::test
