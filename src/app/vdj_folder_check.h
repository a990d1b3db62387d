#pragma once

// The question before a run that reads or replaces a folder that does not look like VirtualDJ's
// home: a parent folder picked by mistake ("Documents") would be backed up, listed and
// preselected like a real backup, or be filled with a VirtualDJ folder's files.

#include <filesystem>
#include <optional>

#include "app/prompter.h"

namespace deckhort::app {

// True when the folder holds settings.xml or database.xml at its top, as every VirtualDJ home
// that VirtualDJ has once run in does.
bool looks_like_vdj_folder(const std::filesystem::path& folder);

// The question to ask (default "Nein") when an existing folder does not look like one; nothing
// otherwise. A folder that does not exist is left to the run, which reports it missing.
std::optional<Question> not_a_vdj_folder_question(const std::filesystem::path& folder);

}  // namespace deckhort::app
