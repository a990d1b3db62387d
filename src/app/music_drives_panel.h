#pragma once

// The music drives on the backup tab: one line naming the drives found ("Musik-Laufwerke: E:\ MUSIK
// – 1.204 Songs; …" or "… keine gefunden"), searched on a worker so a sleeping drive
// never holds the window, and the check box that takes their databases into the backups.

#include <cstdint>
#include <filesystem>
#include <optional>

#include <QWidget>

#include "deckhort/backups/drive_backup.h"

class QCheckBox;

namespace deckhort::app {

class ObservableText;
class WindowContext;

// Where the window looks for music drives: the system's, data/config/music_drives.json, and the
// drive of the VirtualDJ folder now entered.
DriveRootSource window_drive_roots(const WindowContext& context);

class MusicDrivesPanel : public QWidget {
  Q_OBJECT

 public:
  explicit MusicDrivesPanel(WindowContext& context, QWidget* parent = nullptr);

  // Searches again; the newest search wins.
  void refresh();
  // What the window's backups take: the drives, unless the check box is off.
  MusicDriveChoice choice() const;

 private:
  void remember();

  WindowContext& context_;
  ObservableText* drives_var = nullptr;
  QCheckBox* back_up_check = nullptr;
  std::uint64_t request_ = 0;
};

}  // namespace deckhort::app
