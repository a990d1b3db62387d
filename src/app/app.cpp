/*
 * Builds the main window and shuts it down. The constructor picks a prompter, creates the shared
 * WindowContext with a box for errors from background jobs, then opens the data folder, looks up
 * the VirtualDJ folder, builds the three tabs and finally routes errors that escape event handling
 * to the same box. The job queue's idle callback and closeEvent work together: closing while jobs
 * run asks them to stop and closes the window once the last one ends. The destructor detaches the
 * error handler and shuts the context down before the tabs are deleted.
 */
#include "app/app.h"

#include <utility>

#include <QCloseEvent>
#include <QStatusBar>
#include <QTabWidget>

#include "app/app_config.h"
#include "app/application.h"
#include "app/backup_tab.h"
#include "app/error_report.h"
#include "app/migrate_tab.h"
#include "app/observable_text.h"
#include "app/prompter.h"
#include "app/qt_text.h"
#include "app/restore_tab.h"
#include "app/screen_fit.h"
#include "app/window_context.h"
#include "deckhort/base/text.h"
#include "deckhort/base/version.h"
#include "deckhort/platform/resources.h"
#include "deckhort/platform/vdj_paths.h"

namespace deckhort::app {

namespace fs = std::filesystem;

fs::path resource_path(std::string_view relative) { return resource_file(relative); }

App::App(AppSetup setup) {
  // Without a given prompter real Qt dialogs are used; either kind gets this window as parent for
  // its dialogs.
  std::shared_ptr<Prompter> prompter = setup.prompter ? std::move(setup.prompter) : make_qt_prompter();
  prompter->set_parent_window(this);
  if (!setup.resource_dir.empty()) set_resource_dir(setup.resource_dir);
  context_ = std::make_unique<WindowContext>(
      this, setup.app_dir, std::move(prompter),
      [this](std::exception_ptr error) { show_unexpected_error(error, "Aufgabe eines Hintergrundjobs"); },
      std::move(setup.virtualdj_running), std::move(setup.measure_storage));
  // Runs when the jobs go idle, but closes only after closeEvent has set close_when_idle_, so an
  // ordinary idle moment leaves the window open.
  context_->jobs().set_on_idle([this] {
    if (close_when_idle_) close();
  });

  try {
    setWindowTitle(QStringLiteral("Deckhort %1").arg(qt_text(VERSION)));
    resize(980, 720);
    fit_into_screen(this);
    context_->open_data_folder();
    _detect_vdj_folder(setup.find_vdj_folder);
    build_tabs();

    if (auto* application = DeckhortApplication::instance()) {
      // Installed last: if any earlier step throws, no handler is left pointing at a window that
      // is never finished.
      application->set_error_handler(
          [this](std::exception_ptr error, const std::string& origin) { show_unexpected_error(error, origin); });
    }
  } catch (...) {
    // A start that cannot go on: whatever a worker still hands over must not reach this window.
    context_->shut_down();
    throw;
  }
}

App::~App() {
  // Cleared first, so an error escaping during teardown no longer reaches this window's box.
  if (auto* application = DeckhortApplication::instance()) application->set_error_handler({});
  context_->shut_down();
  // The tabs hold the context: they go first.
  delete takeCentralWidget();
}

void App::_detect_vdj_folder(const std::function<fs::path()>& find_vdj_folder) {
  try {
    // A lookup that throws does not stop start-up; the VirtualDJ folder is then left empty.
    const fs::path found = find_vdj_folder ? find_vdj_folder() : find_vdj_homefolder();
    context_->vdj_folder_var->set(qt_text(path_text(found)));
  } catch (...) {
    context_->vdj_folder_var->set(QString());
  }
}

void App::build_tabs() {
  auto* tabs = new QTabWidget(this);
  tabs->setObjectName("tabs");
  setCentralWidget(tabs);
  auto* tab_backup = new BackupTab(*context_);
  auto* tab_migrate = new MigrateTab(*context_);
  auto* tab_restore = new RestoreTab(*context_);
  tabs->addTab(tab_backup, QStringLiteral("Vollsicherung"));
  tabs->addTab(tab_migrate, QStringLiteral("Einstellungen migrieren"));
  tabs->addTab(tab_restore, QStringLiteral("Vollbackup wiederherstellen"));
  context_->_refresh_backups();
  tab_backup->_build_tab_backup();
  tab_migrate->_build_tab_migrate();
  tab_restore->_build_tab_restore();
}

void App::closeEvent(QCloseEvent* event) {
  if (context_->jobs().running() == 0) {
    event->accept();
    return;
  }
  // The copy stops after the file it is working on; the window closes once every job has
  // ended, so no file is left half-written and the window keeps painting meanwhile.
  context_->jobs().request_stop();
  close_when_idle_ = true;
  centralWidget()->setEnabled(false);
  statusBar()->showMessage(QStringLiteral("Wird beendet, sobald die laufenden Kopien fertig sind …"));
  // Ignoring keeps the window open; when the last job ends the idle callback calls close() again,
  // which then finds no running job and accepts.
  event->ignore();
}

void App::show_unexpected_error(std::exception_ptr error, const std::string& origin) {
  const ErrorDescription description = describe_error(error);
  context_->prompter().show_error(QStringLiteral("Unerwarteter Fehler"), qt_text(error_trace(description, origin)));
}

}  // namespace deckhort::app
