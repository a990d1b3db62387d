/*
 * Builds the windows the migration tab tests open and the inputs they feed them. WindowEnv's
 * constructor copies the shipped resources into its temporary folder and points the copied catalog
 * address at a dead loopback URL before any window exists; write_profiles and ship_catalog then
 * write into that folder, and start() builds the App over it with the shared recording prompter
 * and a VirtualDJ folder lookup fixed to target(). tab(), checklist(), ticked() and pane_text()
 * read the started App's migration tab, so each needs start() first. The free functions produce
 * settings.xml text, options list pages and numbered option names.
 */
#include "window2_support.h"

#include <cstdio>

#include <QCheckBox>
#include <QPlainTextEdit>

#include "app/app.h"
#include "app/migrate_tab.h"
#include "deckhort/json_file.h"
#include "deckhort/options_catalog/store.h"
#include "deckhort/text.h"

namespace deckhort::test {

namespace fs = std::filesystem;

WindowEnv::WindowEnv() {
  shell::ensure_gui();
  // The copy goes into the fresh temporary folder, so the edits below change only this copy and
  // never the source tree's resources.
  fs::copy(fs::path(DECKHORT_SOURCE_DIR) / "resources", resources(), fs::copy_options::recursive);
  const fs::path rules_file = resources() / "deckhort" / "config" / "settings_rules.json";
  ordered_json rules = read_json_file(rules_file);
  // Rewriting catalog_url in the copied rules makes every catalog download the window starts fail
  // at once instead of reaching the network.
  rules["catalog_url"] = DEAD_URL;
  write_file(rules_file, to_json_text(rules));
  fs::create_directories(target());
}

// The App is destroyed explicitly in the body, while the temporary folder and the prompter it was
// given still exist.
WindowEnv::~WindowEnv() { app_.reset(); }

void WindowEnv::write_profiles(const std::string& json) { write_file(config() / "profiles.json", json); }

void WindowEnv::ship_catalog(const std::vector<std::string>& keys) {
  CatalogMap catalog;
  // Each key gets the section "Options" and a description built from its name; a key given twice
  // overwrites the same map entry.
  for (const auto& key : keys) catalog[key] = CatalogEntry{key, "Options", "Beschreibung von " + key};
  save_catalog(resources() / "deckhort" / "config" / "options_catalog.json", catalog, "test");
}

fs::path WindowEnv::make_backup(const std::string& name, const std::vector<std::string>& folders,
                                const std::optional<std::string>& settings_xml, bool with_virtualdj) {
  const fs::path backup = backups() / name;
  // With with_virtualdj false the folders and settings.xml sit directly in the backup folder.
  const fs::path vdj = with_virtualdj ? backup / "VirtualDJ" : backup;
  fs::create_directories(vdj);
  // Each file's content names its backup and folder, e.g. backup "B" and folder "Mappers" write
  // "from B/Mappers", so a test can tell which backup a copied file came from.
  for (const auto& folder : folders) write_file(vdj / folder / "file.txt", "from " + name + "/" + folder);
  // Without settings text the backup has no settings.xml at all.
  if (settings_xml) write_file(vdj / "settings.xml", *settings_xml);
  return backup;
}

app::App& WindowEnv::start() {
  app::AppSetup setup;
  setup.app_dir = app_dir();
  setup.resource_dir = resources();
  setup.prompter = prompter_;
  const fs::path found = target();
  // The lookup captures target() by value and always returns it, so the window never searches the
  // machine for a VirtualDJ folder.
  setup.find_vdj_folder = [found] { return found; };
  // A second start() replaces the first App, destroying its window.
  app_ = std::make_unique<app::App>(std::move(setup));
  return *app_;
}

app::MigrateTab& WindowEnv::tab() { return *app_->tab_migrate; }

std::vector<std::string> WindowEnv::checklist() const {
  std::vector<std::string> names;
  // The names come in the iteration order of folder_vars, which is the order checklist() reports.
  for (const auto& [name, box] : app_->tab_migrate->folder_vars) names.push_back(name);
  return names;
}

std::vector<std::string> WindowEnv::ticked() const {
  std::vector<std::string> names;
  for (const auto& [name, box] : app_->tab_migrate->folder_vars) {
    if (box->isChecked()) names.push_back(name);
  }
  return names;
}

std::string WindowEnv::pane_text() const { return app_->tab_migrate->log_migrate->toPlainText().toStdString(); }

std::string settings_xml(const std::vector<std::pair<std::string, std::string>>& options) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<settings>\n\t<options>\n";
  // Each pair becomes one line, e.g. {"a", "1"} gives <a>1</a>, with tags and values inserted as
  // given.
  for (const auto& [tag, value] : options) xml += "\t\t<" + tag + ">" + value + "</" + tag + ">\n";
  return xml + "\t</options>\n</settings>\n";
}

std::string options_page(const std::vector<std::string>& keys, const std::vector<std::string>& bare_keys) {
  std::string html =
      "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Options</title></head><body>\n"
      "<div class=\"manual\">\n<h1>List of Options</h1>\n<h2>Options</h2>\n";
  for (const auto& key : keys) {
    // Keys with a description get a sentence after the line break that names the key.
    html += "<div class=\"option\"><strong>" + key + "</strong><br />\nSets, in this test, " + key + ".\n</div>\n";
  }
  // Bare keys are written after all described keys, with nothing after their line break.
  for (const auto& key : bare_keys) html += "<div class=\"option\"><strong>" + key + "</strong><br />\n</div>\n";
  return html + "</div></body></html>\n";
}

std::vector<std::string> option_names(int first, int count) {
  std::vector<std::string> names;
  for (int i = first; i < first + count; ++i) {
    char name[16];
    // The %03d pads to three digits: option_names(8, 3) gives opt008, opt009, opt010; larger
    // numbers print more digits, and sixteen characters hold "opt" with any int.
    std::snprintf(name, sizeof name, "opt%03d", i);
    names.emplace_back(name);
  }
  return names;
}

}  // namespace deckhort::test
