#pragma once

// The one fixture of the window tests: a window started in a fresh temporary application folder
// with its own resource folder (a copy of the shipped defaults whose catalog address leads
// nowhere, so no test reaches the internet), a VirtualDJ folder of its own, the recording
// prompter, widgets found by object name, backups built on disk, and waiting through the event
// loop.

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QObject>
#include <QString>

#include "app/recording_prompter.h"
#include "app/storage_info.h"
#include "support/test_support.h"

namespace deckhort::app {
class App;
class WindowContext;
}  // namespace deckhort::app

namespace deckhort::test {

using app::Prompt;
using app::RecordingPrompter;

// The offscreen application, made on first use.
void ensure_gui();

// Runs the event loop until the condition holds or the time is up; returns the condition.
bool wait_until(const std::function<bool()>& condition, int timeout_ms = 20000);

// Runs the event loop for a while.
void spin_for(int ms);

// A URL on loopback where nothing answers: downloads fail at once.
inline constexpr const char* DEAD_URL = "http://127.0.0.1:1/optionslist.html";

class WindowEnv {
 public:
  explicit WindowEnv(bool shipped_defaults = true);
  ~WindowEnv();

  std::filesystem::path app_dir() const { return dir_ / "app"; }
  std::filesystem::path resources() const { return dir_ / "resources"; }
  std::filesystem::path config() const { return app_dir() / "data" / "config"; }
  std::filesystem::path backups() const { return app_dir() / "data" / "backups"; }
  std::filesystem::path logs() const { return app_dir() / "data" / "logs"; }
  std::filesystem::path vdj() const { return dir_ / "home" / "VirtualDJ"; }
  std::filesystem::path temp(std::string_view relative) const { return dir_ / relative; }

  // What VirtualDJ's lookup finds at start: the vdj() folder, or nothing.
  bool vdj_found = true;
  // Whether the window sees VirtualDJ running (asked from worker threads too).
  std::atomic<bool> virtualdj_running{false};
  // Before start(): what the Backup tab measures the folder with, in place of the real walk.
  app::StorageMeasure measure_storage;

  // Before start(): the user's profiles.json, and a catalog the program ships (the merges of a
  // migration then classify with it instead of downloading).
  void write_profiles(const std::string& json);
  void ship_catalog(const std::vector<std::string>& keys);

  // A backup folder with VirtualDJ/{folder}/file.txt for each folder, and settings.xml when given.
  std::filesystem::path make_backup(const std::string& name, const std::vector<std::string>& folders,
                                    const std::optional<std::string>& settings_xml = std::nullopt,
                                    bool with_virtualdj = true);

  // VirtualDJ/Cache/f0.bin ... of LONG_JOB_FILE_SIZE bytes each: a copy long enough that a
  // stop requested at once ends it well before its last file.
  static constexpr int LONG_JOB_FILES = 1000;
  static constexpr std::size_t LONG_JOB_FILE_SIZE = 32 * 1024;
  void fill_vdj_for_a_long_job();

  // Starts the window and shows it.
  app::App& start();
  app::App& app() { return *app_; }
  // The window as the QObject its dialogs are children of.
  QObject& window_object();
  app::WindowContext& context();
  RecordingPrompter& prompter() { return *prompter_; }
  void close_window();

  // The window's widget of that object name and kind; fails the test when there is none.
  template <typename Widget>
  Widget* find(const char* name) {
    auto* found = find_object(name, [](QObject* object) { return qobject_cast<Widget*>(object) != nullptr; });
    return static_cast<Widget*>(found);
  }
  void click(const char* button);

  // The first dialog of that kind the window has opened, once there is one; null after the wait.
  template <typename Dialog>
  Dialog* wait_for_dialog() {
    Dialog* dialog = nullptr;
    wait_until([&] {
      const auto dialogs = window_object().findChildren<Dialog*>();
      if (!dialogs.empty()) dialog = dialogs.front();
      return dialog != nullptr;
    });
    return dialog;
  }

  // Waits until no job and no background task runs.
  bool wait_idle(int timeout_ms = 20000);

  // The lines and the text of the log pane of that name ("log_backup", ...).
  std::vector<std::string> pane_lines(const char* pane);
  std::string pane_text(const char* pane);
  // Folder names in the order the selector of that name offers them, and its selection.
  std::vector<std::string> selector_items(const char* selector);
  std::string selection(const char* selector);
  // Folder names of the Migration tab's checklist in order, and those ticked.
  std::vector<std::string> checklist();
  std::vector<std::string> ticked();

  // Files in data/logs.
  std::vector<std::filesystem::path> log_files() const;

 private:
  QObject* find_object(const char* name, const std::function<bool(QObject*)>& is_kind);

  TempDir dir_;
  std::shared_ptr<RecordingPrompter> prompter_ = std::make_shared<RecordingPrompter>();
  std::unique_ptr<app::App> app_;
};

// The files below `folder` (all of them checked to hold `size` bytes: none cut in half).
std::size_t count_whole_files(const std::filesystem::path& folder, std::size_t size);

// A settings.xml with the given leaf values under <settings><options>.
std::string settings_xml(const std::vector<std::pair<std::string, std::string>>& options);

// An options list page the catalog parser reads: one section, each key with a description,
// then the bare keys without one.
std::string options_page(const std::vector<std::string>& keys, const std::vector<std::string>& bare_keys = {});

// "opt000" ... : `count` option names starting at `first`.
std::vector<std::string> option_names(int first, int count);

}  // namespace deckhort::test
