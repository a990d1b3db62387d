#pragma once

// The program's arguments as UTF-8, the library's one form of text.

#include <string>
#include <vector>

namespace deckhort::platform {

// The arguments of this run, the program's name first. On Windows they are read from the UTF-16
// command line (GetCommandLineW), never from `argv`: `main`'s narrow arguments come in the ANSI
// code page, which turns "Ł" into "L" and "ü" into a byte that is not UTF-8. Elsewhere `argv` is
// taken as it stands, bytes that are not UTF-8 included, as the system's file names are.
// Throws deckhort::Error when a Windows argument holds a lone surrogate, which no UTF-8 text can
// carry (a name made up from it would name another file).
std::vector<std::string> command_line_arguments(int argc, char** argv);

}  // namespace deckhort::platform
