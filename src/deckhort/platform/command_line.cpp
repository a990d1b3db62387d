/*
 * Builds this run's argument list as UTF-8 text. On Windows it splits the wide command line with
 * CommandLineToArgvW and converts each argument through path_text. Elsewhere it copies argv
 * unchanged.
 */
#include "deckhort/platform/command_line.h"

#ifdef _WIN32
#include <windows.h>
// shellapi.h needs windows.h first.
#include <shellapi.h>

#include <filesystem>
#include <memory>
#endif

#include "deckhort/base/error.h"
#include "deckhort/base/text.h"

namespace deckhort::platform {

#ifdef _WIN32

namespace {

struct LocalFreer {
  void operator()(wchar_t** arguments) const { LocalFree(arguments); }
};

}  // namespace

std::vector<std::string> command_line_arguments(int, char**) {
  int count = 0;
  // CommandLineToArgvW returns a single block that must go back through LocalFree, so LocalFreer
  // releases it on every exit, the throws below included.
  const std::unique_ptr<wchar_t*, LocalFreer> wide(CommandLineToArgvW(GetCommandLineW(), &count));
  if (!wide) throw Error("Befehlszeile nicht lesbar.");
  std::vector<std::string> arguments;
  arguments.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    try {
      // Converting through filesystem::path makes an argument that is not valid UTF-16 throw
      // filesystem_error, which becomes an Error naming the argument's index.
      arguments.push_back(path_text(std::filesystem::path(wide.get()[i])));
    } catch (const std::filesystem::filesystem_error&) {
      throw Error("Argument " + std::to_string(i) + " ist kein gültiger Unicode-Text (einzelnes Surrogat).");
    }
  }
  return arguments;
}

#else

std::vector<std::string> command_line_arguments(int argc, char** argv) { return {argv, argv + argc}; }

#endif

}  // namespace deckhort::platform
