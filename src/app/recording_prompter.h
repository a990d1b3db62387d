#pragma once

// A Prompter that shows nothing: it records every box and question and answers from queues.
// The window tests, the screenshot tool and the benchmark driver share it.

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QString>

#include "app/prompter.h"

namespace deckhort::app {

struct Prompt {
  std::string kind;  // "error", "info", "question", "folder", "open"
  std::string title;
  std::string text;
};

class RecordingPrompter : public Prompter {
 public:
  void show_error(const QString& title, const QString& text) override;
  void show_info(const QString& title, const QString& text, std::function<void()> closed) override;
  void ask_yes_no(const QString& title, const QString& text, std::function<void(bool)> answered) override;
  void choose_folder(const QString& title, const QString& start,
                     std::function<void(std::optional<QString>)> chosen) override;
  void set_clipboard(const QString& text) override;
  std::optional<QString> open_in_file_manager(const QString& folder) override;

  std::vector<Prompt> of_kind(const std::string& kind) const;
  // Dismisses the held information boxes.
  void dismiss_info();

  std::vector<Prompt> prompts;
  std::deque<bool> answers;                    // questions, in order
  bool default_answer = false;                 // when `answers` is empty
  std::deque<std::optional<QString>> folders;  // folder chooser; cancel when empty
  std::optional<QString> open_failure;         // what the file manager launch reports
  bool hold_info = false;                      // keep information boxes open until dismiss_info()
  std::vector<std::function<void()>> open_info;  // what dismissing each held box runs
  std::string clipboard;
  bool echo_errors = false;  // also print error boxes on stderr (the tools)
};

}  // namespace deckhort::app
