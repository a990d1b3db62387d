#pragma once

// Finding VirtualDJ's home folder and naming the machine.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "deckhort/base/error.h"

namespace deckhort {

inline constexpr const char* VDJ_FOLDER_NOT_FOUND_MESSAGE =
    "VirtualDJ-Ordner konnte nicht gefunden werden. Bitte VirtualDJ mindestens einmal starten oder den Ordner "
    "manuell wählen.";

class VdjFolderNotFound : public Error {
 public:
  VdjFolderNotFound() : Error(VDJ_FOLDER_NOT_FOUND_MESSAGE) {}
};

// Where the search looks; the default reads the real registry and environment.
struct VdjLookup {
  // The registry value HKCU\Software\VirtualDJ\HomeFolder, absent when it cannot be read.
  std::function<std::optional<std::filesystem::path>()> registry_home_folder;
  // An environment variable's value, absent when it is not set.
  std::function<std::optional<std::string>(const std::string& name)> environment;
  // Whether a candidate exists and is a folder; may throw, which counts as "no".
  std::function<bool(const std::filesystem::path&)> is_folder;

  static VdjLookup system();
};

// Tries, in order: the registry value, %LOCALAPPDATA%/VirtualDJ, %USERPROFILE%/Documents/VirtualDJ,
// %USERPROFILE%/Dokumente/VirtualDJ, %APPDATA%/VirtualDJ, then macOS's $HOME/Documents/VirtualDJ and
// $HOME/Library/Application Support/VirtualDJ; the first existing folder wins.
// Throws VdjFolderNotFound when none qualifies.
std::filesystem::path find_vdj_homefolder();
std::filesystem::path find_vdj_homefolder(const VdjLookup& lookup);

// COMPUTERNAME if set and not empty, else the network node name, else "PC".
std::string get_computer_name();

}  // namespace deckhort
