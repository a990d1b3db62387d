#include "app/migrate_tab.h"

#include "app/app.h"

namespace deckhort::app {

MigrateTab::MigrateTab(App& app, QWidget* parent) : QWidget(parent), app_(app) {}

void MigrateTab::_build_tab_migrate() { app_._refresh_backups(); }

}  // namespace deckhort::app
