#pragma once

// What the window's shell, backup and restore tests share: a prompter that records every box
// and answers from queues, a window started in a temporary application folder, and waiting
// through the event loop.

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

namespace deckhort::app {
class App;
}  // namespace deckhort::app

class QComboBox;
class QPlainTextEdit;

namespace deckhort::test::shell {

struct Prompt {
  std::string kind;  // "error", "info", "question", "folder", "open"
  std::string title;
  std::string text;
};

class ShellPrompter : public app::Prompter {
 public:
  void show_error(const QString& title, const QString& text) override;
  void show_info(const QString& title, const QString& text) override;
  void ask_yes_no(const QString& title, const QString& text, std::function<void(bool)> answered) override;
  void choose_folder(const QString& title, const QString& start,
                     std::function<void(std::optional<QString>)> chosen) override;
  void set_clipboard(const QString& text) override { clipboard = text.toStdString(); }
  std::optional<QString> open_in_file_manager(const QString& folder) override;

  std::vector<Prompt> prompts;
  std::deque<bool> answers;                    // questions; "no" when empty
  std::deque<std::optional<QString>> folders;  // folder chooser; cancel when empty
  std::optional<QString> open_failure;         // what the file manager launch reports
  std::string clipboard;

  std::vector<Prompt> of_kind(const std::string& kind) const;
};

// The offscreen application, made on first use.
void ensure_gui();

// Runs the event loop until the condition holds or the time is up; returns the condition.
bool spin_until(const std::function<bool()>& condition, int timeout_ms = 20000);

// Runs the event loop for a while.
void spin_for(int ms);

// A window in a fresh temporary application folder with its own resource folder (a copy of
// the shipped defaults unless told otherwise) and a VirtualDJ folder of its own.
class Shell {
 public:
  explicit Shell(bool shipped_defaults = true);
  ~Shell();

  std::filesystem::path app_dir() const { return dir_ / "app"; }
  std::filesystem::path resources() const { return dir_ / "resources"; }
  std::filesystem::path config() const { return app_dir() / "data" / "config"; }
  std::filesystem::path backups() const { return app_dir() / "data" / "backups"; }
  std::filesystem::path logs() const { return app_dir() / "data" / "logs"; }
  std::filesystem::path vdj() const { return dir_ / "home" / "VirtualDJ"; }
  std::filesystem::path path(std::string_view relative) const { return dir_ / relative; }

  // What VirtualDJ's lookup finds at start: the vdj() folder, or nothing.
  bool vdj_found = true;

  app::App& start();
  app::App& app() { return *app_; }
  ShellPrompter& prompter() { return *prompter_; }
  void close_window();

  // Files in data/logs.
  std::vector<std::filesystem::path> log_files() const;

 private:
  TempDir dir_;
  std::shared_ptr<ShellPrompter> prompter_ = std::make_shared<ShellPrompter>();
  std::unique_ptr<app::App> app_;
};

// The pane's lines.
std::vector<std::string> pane_lines(const QPlainTextEdit* pane);

// Folder names in the order a selector offers them.
std::vector<std::string> selector_items(const QComboBox* selector);

}  // namespace deckhort::test::shell
