#pragma once

// Where a folder chooser opens: in the folder the field names when it exists, else in the
// user's own folders (the home folder, or the music folder for music), never in the folder the
// program happens to run in.

#include <QString>

namespace deckhort::app {

enum class StartPlace { home, music };

QString folder_chooser_start(const QString& entered, StartPlace fallback);

}  // namespace deckhort::app
