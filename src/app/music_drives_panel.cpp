/*
 * Builds the backup tab's music-drive row: a label bound to an ObservableText that shows a
 * drive-search summary, and a check box whose state is saved in the window settings. The
 * constructor starts the first search. refresh runs find_music_drives through the job runner, and
 * only the reply to the latest request changes the label. choice gives the backup the drive roots
 * only while the box is ticked, and works them out again from the VirtualDJ folder as it stands at
 * that moment.
 */
#include "app/music_drives_panel.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>

#include "app/job_runner.h"
#include "app/observable_text.h"
#include "app/prompter.h"
#include "app/qt_text.h"
#include "app/window_context.h"
#include "deckhort/base/error.h"
#include "deckhort/base/text.h"

namespace deckhort::app {

DriveRootSource window_drive_roots(const WindowContext& context) {
  std::optional<std::filesystem::path> home;
  // A blank VirtualDJ folder leaves home unset instead of passing on a path built from blank text.
  if (const std::string text = context.vdj_folder_var->utf8(); !is_blank(text)) home = path_from_utf8(text);
  return system_drive_roots(context.paths.config_dir / std::string(MUSIC_DRIVES_CONFIG_FILE), home);
}

MusicDrivesPanel::MusicDrivesPanel(WindowContext& context, QWidget* parent) : QWidget(parent), context_(context) {
  setObjectName("music_drives_panel");
  drives_var = new ObservableText(QStringLiteral("Musik-Laufwerke: Suche läuft…"), this);
  auto* line = new QLabel(this);
  line->setObjectName("music_drives_label");
  line->setWordWrap(true);
  drives_var->bind(line);
  back_up_check = new QCheckBox(QStringLiteral("Datenbanken der Musik-Laufwerke mitsichern"), this);
  back_up_check->setObjectName("back_up_drives_check");
  // The box starts from the saved setting; remember is connected only afterwards.
  back_up_check->setChecked(context_.window_settings().back_up_music_drives);
  // One row beside the other two check boxes, so the tab keeps its height.
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(back_up_check);
  layout->addSpacing(12);
  layout->addWidget(line, 1);
  connect(back_up_check, &QCheckBox::toggled, this, &MusicDrivesPanel::remember);
  refresh();
}

void MusicDrivesPanel::refresh() {
  // Each call takes a new number. The reply callback drops any result whose number is no longer
  // the newest, so a slow earlier search on a sleeping drive cannot overwrite a later one.
  const std::uint64_t request = ++request_;
  context_.jobs().run_then_callback(
      this, [source = window_drive_roots(context_)] { return find_music_drives(source); },
      [this, request](MusicDriveScan scan) {
        if (request == request_) drives_var->set(qt_text(music_drives_summary(scan)));
      });
}

MusicDriveChoice MusicDrivesPanel::choice() const {
  MusicDriveChoice drives;
  // The roots are read anew here, so a folder edited since the last search still counts. With the
  // box off, source stays default-constructed.
  if (back_up_check->isChecked()) drives.source = window_drive_roots(context_);
  return drives;
}

void MusicDrivesPanel::remember() {
  WindowSettings settings = context_.window_settings();
  settings.back_up_music_drives = back_up_check->isChecked();
  // If saving fails, the box keeps its state.
  try {
    context_.set_window_settings(settings);
  } catch (const Error& e) {
    // The choice holds for this session all the same.
    context_.prompter().show_error(QStringLiteral("Fehler"), qt_text(e.what()));
  }
}

}  // namespace deckhort::app
