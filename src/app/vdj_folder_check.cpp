/*
 * Decides whether to warn before a run on a folder: an existing directory with neither
 * settings.xml nor database.xml at its top gives a German question, anything else gives nothing.
 */
#include "app/vdj_folder_check.h"

#include <system_error>

namespace deckhort::app {

namespace fs = std::filesystem;

bool looks_like_vdj_folder(const fs::path& folder) {
  // With the error code, a failed check counts as "not a file" instead of throwing.
  std::error_code ec;
  for (const char* name : {"settings.xml", "database.xml"}) {
    if (fs::is_regular_file(folder / name, ec)) return true;
  }
  return false;
}

std::optional<Question> not_a_vdj_folder_question(const fs::path& folder) {
  std::error_code ec;
  if (folder.empty() || !fs::is_directory(folder, ec) || looks_like_vdj_folder(folder)) return std::nullopt;
  return Question{QStringLiteral("Achtung"),
                  QStringLiteral("Das sieht nicht wie ein VirtualDJ-Ordner aus (keine settings.xml, keine "
                                 "database.xml). Trotzdem fortfahren?")};
}

}  // namespace deckhort::app
