#pragma once

// Running another program as a child process, never through a shell: its arguments reach it as
// they are, whatever characters they hold. Its standard output is handed over line by line as
// it comes, its error output is kept (the last part, for messages), its input is empty. A stop
// request interrupts it the way Ctrl+C does, so it can clean up, and the call waits for it
// (Windows has no such signal for a child without the caller's console: it is ended there).

#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace deckhort::platform {

struct ChildRequest {
  std::filesystem::path program;         // a full path (see find_program)
  std::vector<std::string> arguments;    // UTF-8, without the program itself
  std::filesystem::path working_folder;  // empty: the caller's
  // Changes to the caller's environment for the child: a value sets the variable, none
  // removes it. Secrets go here, never into the arguments, which every user of the machine
  // can read in the process list.
  std::vector<std::pair<std::string, std::optional<std::string>>> environment;
};

struct ChildOutcome {
  int exit_code = -1;        // the program's exit status; -1 when a signal ended it
  bool interrupted = false;  // the stop request was handed to it
  std::string error_output;  // its error output (the last 64 KiB)
};

using ChildLineFn = std::function<void(std::string_view line)>;

// Runs the child to its end. Each line of its standard output goes to `on_line` (without the
// line feed) on the calling thread. Once `stop_requested` holds true the child gets SIGINT (on
// Windows it is ended); one that has not ended a minute after SIGINT is killed. Throws
// deckhort::Error when the program cannot be started.
ChildOutcome run_child(const ChildRequest& request, const ChildLineFn& on_line,
                       const std::atomic<bool>* stop_requested = nullptr);

// The program `name` (on Windows with ".exe" added) in `first_folder` when it is there, else
// in the folders of PATH; none when it is nowhere.
std::optional<std::filesystem::path> find_program(std::string_view name, const std::filesystem::path& first_folder);

}  // namespace deckhort::platform
