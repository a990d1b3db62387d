#pragma once

// Running the `restic` program for one repository: the repository and its password reach it
// through its environment only (a command line is visible to every user of the machine), its
// `--json` lines are read as they come, and its failures become one of a few problems with a
// German text.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "deckhort/offsite/restic_problem.h"

namespace deckhort::offsite {

struct Repository {
  // A folder, or "sftp:…", "s3:…", "rest:…", "rclone:…" as restic reads them.
  std::string location;
  // The window's password from the credential store. None: restic reads RESTIC_PASSWORD_FILE
  // or RESTIC_PASSWORD_COMMAND from the environment, as it does on its own.
  std::optional<std::string> password;
  // Further secrets for the child only, e.g. AWS_ACCESS_KEY_ID/AWS_SECRET_ACCESS_KEY.
  std::vector<std::pair<std::string, std::string>> credentials;
  // The restic program; empty: `restic` beside this program, else on PATH.
  std::filesystem::path restic;
};

// The location for texts: a password inside an address ("rest:https://dj:geheim@host/") is
// shown as "***".
std::string shown_location(const std::string& location);

struct ResticRun {
  int exit_code = -1;
  bool interrupted = false;
  std::string error_output;
  std::vector<nlohmann::json> json_lines;  // every line of standard output that was JSON
  std::vector<std::string> text_lines;     // the others
  ResticProblem problem = ResticProblem::none;

  bool ok() const { return problem == ResticProblem::none; }
};

// Called with each JSON line as it arrives (restic's status messages among them).
using ResticLineFn = std::function<void(const nlohmann::json& line)>;

// Runs `restic --json ARGUMENTS` in `working_folder` (empty: the caller's). Never throws for a
// failure of restic itself: `problem` says what went wrong (restic_missing when the program is
// not there or does not start).
ResticRun run_restic(const Repository& repository, const std::vector<std::string>& arguments,
                     const std::filesystem::path& working_folder = {}, const ResticLineFn& on_line = {},
                     const std::atomic<bool>* stop_requested = nullptr);

// The German text for a failed run, naming the repository (see restic_problem.h).
std::string problem_message(const Repository& repository, const ResticRun& run);

}  // namespace deckhort::offsite
