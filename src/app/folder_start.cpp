#include "app/folder_start.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace deckhort::app {

QString folder_chooser_start(const QString& entered, StartPlace fallback) {
  const QString trimmed = entered.trimmed();
  // A relative text would be read against the working folder: only an absolute one counts.
  if (!trimmed.isEmpty() && QDir::isAbsolutePath(trimmed) && QFileInfo(trimmed).isDir()) return trimmed;
  if (fallback == StartPlace::music) {
    const QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    if (!music.isEmpty() && QFileInfo(music).isDir()) return music;
  }
  return QDir::homePath();
}

}  // namespace deckhort::app
