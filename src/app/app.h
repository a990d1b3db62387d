#pragma once

// The main window: start-up (the data folder, the configuration, the VirtualDJ folder lookup),
// the three tabs on one shared window context, closing while jobs run, and the box for
// unexpected errors.

#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <QMainWindow>

#include "app/storage_info.h"

class QLabel;

namespace deckhort::app {

class Prompter;
class WindowContext;

struct AppSetup {
  std::filesystem::path app_dir;       // where data/ lives
  std::filesystem::path resource_dir;  // where deckhort/config/{filename} lies; empty: the default
  std::shared_ptr<Prompter> prompter;  // empty: real dialogs
  // Finds VirtualDJ's home folder; empty: the system lookup. Throws when there is none.
  std::function<std::filesystem::path()> find_vdj_folder;
  // Whether VirtualDJ runs; empty: the system's process list.
  std::function<bool()> virtualdj_running;
  // How the Backup tab measures the VirtualDJ folder; empty: compute_storage_info.
  StorageMeasure measure_storage = {};
};

// The resource directory joined with a relative path such as "deckhort/config/profiles.json".
std::filesystem::path resource_path(std::string_view relative);

class App : public QMainWindow {
  Q_OBJECT

 public:
  // Throws StartupError when start-up cannot go on; nothing has been overwritten then.
  explicit App(AppSetup setup);
  ~App() override;

  WindowContext& context() { return *context_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void _detect_vdj_folder(const std::function<std::filesystem::path()>& find_vdj_folder);
  void build_tabs();
  void show_unexpected_error(std::exception_ptr error, const std::string& origin);

  std::unique_ptr<WindowContext> context_;
  bool close_when_idle_ = false;
};

}  // namespace deckhort::app
