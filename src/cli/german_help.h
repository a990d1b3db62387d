#pragma once

// CLI11's own texts in German: the headings and badges of the help ("Aufruf", "Optionen",
// "Befehle"), the help and version flags, and the messages of usage errors, so that
// deckhort-cli speaks one language.

#include <string>

#include <CLI/CLI.hpp>

namespace deckhort::cli {

// Sets the German formatter, option group, help and version flags and error messages on the
// program. Call it before any option or sub-command is added: sub-commands inherit them.
void use_german_texts(CLI::App& app, const std::string& version);

// Puts the help flag of every sub-command under "Optionen" too: CLI11 makes it before the
// sub-command takes the program's option group. Call it once every sub-command is added.
void group_help_flags_in_german(CLI::App& app);

// The German message for one of CLI11's English usage errors; a message it does not know
// comes back as it is.
std::string german_usage_error(const std::string& english);

// Accepts whole numbers from 0 up, with a German message for anything else.
CLI::Validator non_negative_whole_number();

}  // namespace deckhort::cli
