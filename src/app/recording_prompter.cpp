/*
 * Stands in for the window's dialogs without showing any. Each call appends a Prompt to `prompts`,
 * and the answers come from the public queues and flags that a test or tool fills beforehand.
 * Questions and folder choices take the front of their queue and answer inside the call.
 * Information boxes close at once unless hold_info keeps them for dismiss_info().
 */
#include "app/recording_prompter.h"

#include <cstdio>
#include <utility>

#include "app/qt_text.h"

namespace deckhort::app {

void RecordingPrompter::show_error(const QString& title, const QString& text) {
  prompts.push_back({"error", utf8(title), utf8(text)});
  if (echo_errors) std::fprintf(stderr, "%s: %s\n", qPrintable(title), qPrintable(text));
}

void RecordingPrompter::show_info(const QString& title, const QString& text, std::function<void()> closed) {
  prompts.push_back({"info", utf8(title), utf8(text)});
  if (hold_info) {
    open_info.push_back(std::move(closed));
  } else if (closed) {
    closed();
  }
}

void RecordingPrompter::dismiss_info() {
  // std::exchange empties open_info before any callback runs, so a box opened from inside a
  // callback stays held instead of being closed in this pass.
  for (auto& closed : std::exchange(open_info, {})) {
    if (closed) closed();
  }
}

void RecordingPrompter::ask_yes_no(const QString& title, const QString& text, std::function<void(bool)> answered) {
  prompts.push_back({"question", utf8(title), utf8(text)});
  bool yes = default_answer;
  if (!answers.empty()) {
    yes = answers.front();
    answers.pop_front();
  }
  answered(yes);
}

void RecordingPrompter::choose_folder(const QString& title, const QString& start,
                                      std::function<void(std::optional<QString>)> chosen) {
  prompts.push_back({"folder", utf8(title), utf8(start)});
  std::optional<QString> answer;
  if (!folders.empty()) {
    answer = folders.front();
    folders.pop_front();
  }
  chosen(answer);
}

void RecordingPrompter::set_clipboard(const QString& text) { clipboard = utf8(text); }

std::optional<QString> RecordingPrompter::open_in_file_manager(const QString& folder) {
  prompts.push_back({"open", {}, utf8(folder)});
  return open_failure;
}

std::vector<Prompt> RecordingPrompter::of_kind(const std::string& kind) const {
  std::vector<Prompt> found;
  for (const auto& prompt : prompts) {
    if (prompt.kind == kind) found.push_back(prompt);
  }
  return found;
}

}  // namespace deckhort::app
