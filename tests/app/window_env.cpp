/*
 * Sets up the fixture the window tests share: the constructor makes sure one offscreen application
 * exists and lays out a temporary resource folder and an empty VirtualDJ folder. When asked, the
 * resource folder starts as a copy of the source tree's resources with catalog_url redirected to
 * DEAD_URL. start() then hands these paths, the shared prompter and test-controlled callbacks to a
 * new app::App. Once the window runs, find_object walks its children by object name and kind, and
 * the pane, selector and checklist readers turn widget state into plain strings for assertions.
 */
#include "window_env.h"

#include <cstdio>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "app/app.h"
#include "app/application.h"
#include "app/backup_list.h"
#include "app/backup_selector.h"
#include "app/window_context.h"
#include "deckhort/base/text.h"
#include "deckhort/options_catalog/store.h"
#include "deckhort/platform/json_file.h"

namespace deckhort::test {

namespace fs = std::filesystem;

void ensure_gui() {
  if (QCoreApplication::instance() != nullptr) return;
  // Qt keeps using argc and argv for the application's whole life, so they are statics rather than
  // locals that would die on return.
  static int argc = 1;
  static char name[] = "test_app";
  static char* argv[] = {name, nullptr};
  // Never destroyed: at exit Qt's own globals may already be gone, and tearing the application
  // down after them crashes.
  static auto* application = new app::DeckhortApplication(argc, argv);
  (void)application;
}

// qWaitFor processes events between checks, so queued updates from worker threads reach the window
// while it waits; false means the time ran out with the condition still false.
bool wait_until(const std::function<bool()>& condition, int timeout_ms) {
  return QTest::qWaitFor(condition, timeout_ms);
}

// Unlike a sleep, this keeps the event loop turning, so timers and queued signals fire during the
// wait.
void spin_for(int ms) { QTest::qWait(ms); }

WindowEnv::WindowEnv(bool shipped_defaults) {
  ensure_gui();
  // Created in both modes, so start() always hands the window an existing resource folder.
  fs::create_directories(resources());
  if (shipped_defaults) {
    // The destination already exists as a directory, so the recursive copy puts the contents of
    // the source resources folder inside it, giving resources()/deckhort/config/... as in the
    // source tree.
    fs::copy(fs::path(DECKHORT_SOURCE_DIR) / "resources", resources(), fs::copy_options::recursive);
    const fs::path rules_file = resources() / "deckhort" / "config" / "settings_rules.json";
    // Only the copy is edited, and ordered_json keeps the other keys in their file order when it
    // is written back.
    ordered_json rules = read_json_file(rules_file);
    rules["catalog_url"] = DEAD_URL;
    write_file(rules_file, to_json_text(rules));
  }
  // Always created, so the path find_vdj_folder returns exists even when a test turns vdj_found
  // off.
  fs::create_directories(vdj());
}

// The window joins its workers as it goes, before the folders they work on are removed.
WindowEnv::~WindowEnv() { app_.reset(); }

void WindowEnv::write_profiles(const std::string& json) { write_file(config() / "profiles.json", json); }

void WindowEnv::ship_catalog(const std::vector<std::string>& keys) {
  CatalogMap catalog;
  // Each key gets its own entry in section "Options", e.g. "opt001" with description "Beschreibung
  // von opt001"; a repeated key just overwrites its map entry.
  for (const auto& key : keys) catalog[key] = CatalogEntry{key, "Options", "Beschreibung von " + key};
  save_catalog(resources() / "deckhort" / "config" / "options_catalog.json", catalog, "test");
}

fs::path WindowEnv::make_backup(const std::string& name, const std::vector<std::string>& folders,
                                const std::optional<std::string>& settings_xml, bool with_virtualdj) {
  const fs::path backup = backups() / name;
  // With with_virtualdj false the folders sit straight in the backup folder, without the VirtualDJ
  // level; make_backup("B", {"Cache"}) otherwise writes backups()/B/VirtualDJ/Cache/file.txt
  // holding "from B/Cache".
  const fs::path vdj_folder = with_virtualdj ? backup / "VirtualDJ" : backup;
  fs::create_directories(vdj_folder);
  for (const auto& folder : folders) write_file(vdj_folder / folder / "file.txt", "from " + name + "/" + folder);
  if (settings_xml) write_file(vdj_folder / "settings.xml", *settings_xml);
  return backup;
}

// Reads the fixture's fields at this moment: vdj_found, measure_storage and the prompter must be
// set before the call, while virtualdj_running stays live through the lambda.
app::App& WindowEnv::start() {
  app::AppSetup setup;
  setup.app_dir = app_dir();
  setup.resource_dir = resources();
  setup.prompter = prompter_;
  const fs::path found = vdj();
  const bool found_it = vdj_found;
  // Path and flag are captured by value, so the lookup answers as the fixture stood at start(); a
  // missing folder is reported by throwing.
  setup.find_vdj_folder = [found, found_it]() -> fs::path {
    if (!found_it) throw std::runtime_error("not found");
    return found;
  };
  // Captures this, so the fixture must outlive the window; the destructor resetting app_ first
  // keeps that true.
  setup.virtualdj_running = [this] { return virtualdj_running.load(); };
  setup.measure_storage = measure_storage;
  app_ = std::make_unique<app::App>(std::move(setup));
  app_->show();
  return *app_;
}

// Needs start() first: app_ is empty until then.
app::WindowContext& WindowEnv::context() { return app_->context(); }

void WindowEnv::close_window() { app_->close(); }

// Several widgets may share an object name, so is_kind picks among all descendants with that name;
// ADD_FAILURE fails the test without stopping it, and the caller gets nullptr.
QObject* WindowEnv::find_object(const char* name, const std::function<bool(QObject*)>& is_kind) {
  for (QObject* object : app_->findChildren<QObject*>(QString::fromUtf8(name))) {
    if (is_kind(object)) return object;
  }
  ADD_FAILURE() << "no widget named " << name;
  return nullptr;
}

QObject& WindowEnv::window_object() { return *app_; }

void WindowEnv::click(const char* button) { QTest::mouseClick(find<QPushButton>(button), Qt::LeftButton); }

bool WindowEnv::wait_idle(int timeout_ms) {
  // False when the timeout passes with work still counted as busy.
  return wait_until([this] { return context().jobs().busy() == 0; }, timeout_ms);
}

std::vector<std::string> WindowEnv::pane_lines(const char* pane) { return split_lines(pane_text(pane)); }

std::string WindowEnv::pane_text(const char* pane) { return find<QPlainTextEdit>(pane)->toPlainText().toStdString(); }

// Reads the NameRole data, the folder name, not the display text, which for backups with metadata
// is a formatted label.
std::vector<std::string> WindowEnv::selector_items(const char* selector) {
  auto* combo = find<QComboBox>(selector);
  std::vector<std::string> items;
  for (int i = 0; i < combo->count(); ++i) {
    items.push_back(combo->itemData(i, app::BackupList::NameRole).toString().toStdString());
  }
  return items;
}

std::string WindowEnv::selection(const char* selector) { return find<app::BackupSelector>(selector)->selection(); }

std::vector<std::string> WindowEnv::checklist() {
  std::vector<std::string> names;
  // Only checkboxes named folder_check below folders_frame count; differently named boxes in the
  // frame are left out.
  for (auto* box : find<QWidget>("folders_frame")->findChildren<QCheckBox*>(QStringLiteral("folder_check"))) {
    names.push_back(box->text().toStdString());
  }
  return names;
}

std::vector<std::string> WindowEnv::ticked() {
  std::vector<std::string> names;
  for (auto* box : find<QWidget>("folders_frame")->findChildren<QCheckBox*>(QStringLiteral("folder_check"))) {
    // Same filter as checklist(), so every ticked name also appears there.
    if (box->isChecked()) names.push_back(box->text().toStdString());
  }
  return names;
}

std::vector<fs::path> WindowEnv::log_files() const {
  std::vector<fs::path> files;
  // A missing logs folder gives an empty list instead of a directory_iterator exception; the
  // entries come unsorted, in the file system's order.
  if (!fs::exists(logs())) return files;
  for (const auto& entry : fs::directory_iterator(logs())) files.push_back(entry.path());
  return files;
}

void WindowEnv::fill_vdj_for_a_long_job() {
  // 1000 files of 32768 bytes, 32,768,000 bytes in all, each the same size so count_whole_files
  // can check that none was cut short.
  const std::string content(LONG_JOB_FILE_SIZE, 'x');
  for (int i = 0; i < LONG_JOB_FILES; ++i) write_file(vdj() / "Cache" / ("f" + std::to_string(i) + ".bin"), content);
}

// Counts regular files at any depth and records a non-fatal failure naming the path for each size
// that differs; only directories gives 0.
std::size_t count_whole_files(const fs::path& folder, std::size_t size) {
  std::size_t count = 0;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    ++count;
    EXPECT_EQ(entry.file_size(), size) << entry.path();
  }
  return count;
}

std::string settings_xml(const std::vector<std::pair<std::string, std::string>>& options) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<settings>\n\t<options>\n";
  // Tags and values go in unescaped, one tab-indented line per pair: {"a","1"} gives
  // "\t\t<a>1</a>".
  for (const auto& [tag, value] : options) xml += "\t\t<" + tag + ">" + value + "</" + tag + ">\n";
  return xml + "\t</options>\n</settings>\n";
}

std::string options_page(const std::vector<std::string>& keys, const std::vector<std::string>& bare_keys) {
  std::string html =
      "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Options</title></head><body>\n"
      "<div class=\"manual\">\n<h1>List of Options</h1>\n<h2>Options</h2>\n";
  for (const auto& key : keys) {
    html += "<div class=\"option\"><strong>" + key + "</strong><br />\nSets, in this test, " + key + ".\n</div>\n";
  }
  // Bare keys get the same div with nothing after the <br />, so they carry no description text.
  for (const auto& key : bare_keys) html += "<div class=\"option\"><strong>" + key + "</strong><br />\n</div>\n";
  return html + "</div></body></html>\n";
}

std::vector<std::string> option_names(int first, int count) {
  std::vector<std::string> names;
  for (int i = first; i < first + count; ++i) {
    char name[16];
    // %03d pads to three digits: option_names(8, 3) gives opt008, opt009, opt010; larger numbers
    // print wider, and 16 bytes hold "opt" plus any int.
    std::snprintf(name, sizeof name, "opt%03d", i);
    names.emplace_back(name);
  }
  return names;
}

}  // namespace deckhort::test
