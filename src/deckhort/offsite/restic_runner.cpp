#include "deckhort/offsite/restic_runner.h"

#include "deckhort/base/error.h"
#include "deckhort/base/text.h"
#include "deckhort/offsite/restic_problem.h"
#include "deckhort/platform/child_process.h"
#include "deckhort/platform/paths.h"

namespace deckhort::offsite {

namespace fs = std::filesystem;

namespace {

// restic writes status lines up to 60 times a second with --json; a few are plenty.
constexpr const char* STATUS_LINES_PER_SECOND = "4";

// A folder given relative to the caller's working folder stays the same folder for a child
// that runs in another one (an upload runs in the backup folder).
std::string location_for_child(const std::string& location) {
  for (const char* scheme : {"sftp:", "rest:", "s3:", "b2:", "azure:", "gs:", "swift:", "rclone:"}) {
    if (location.starts_with(scheme)) return location;
  }
  const bool marked = location.starts_with("local:");
  const fs::path folder = path_from_utf8(marked ? location.substr(6) : location);
  if (folder.empty() || folder.is_absolute()) return location;
  std::error_code error;
  const fs::path absolute = fs::absolute(folder, error);
  return error ? location : path_text(absolute.lexically_normal());
}

std::vector<std::pair<std::string, std::optional<std::string>>> child_environment(const Repository& repository) {
  std::vector<std::pair<std::string, std::optional<std::string>>> environment{
      {"RESTIC_REPOSITORY", location_for_child(repository.location)},
      {"RESTIC_REPOSITORY_FILE", std::nullopt},
      {"RESTIC_PROGRESS_FPS", STATUS_LINES_PER_SECOND},
  };
  if (repository.password) {
    environment.emplace_back("RESTIC_PASSWORD", *repository.password);
    environment.emplace_back("RESTIC_PASSWORD_FILE", std::nullopt);
    environment.emplace_back("RESTIC_PASSWORD_COMMAND", std::nullopt);
  }
  for (const auto& [name, value] : repository.credentials) environment.emplace_back(name, value);
  return environment;
}

std::optional<fs::path> restic_program(const Repository& repository) {
  if (!repository.restic.empty()) return repository.restic;
  return platform::find_program("restic", get_app_dir());
}

ResticRun run_once(const Repository& repository, const std::vector<std::string>& arguments,
                   const fs::path& working_folder, const ResticLineFn& on_line,
                   const std::atomic<bool>* stop_requested) {
  ResticRun run;
  const std::optional<fs::path> program = restic_program(repository);
  if (!program) {
    run.problem = ResticProblem::restic_missing;
    return run;
  }
  platform::ChildRequest request;
  request.program = *program;
  request.arguments = {"--json"};
  request.arguments.insert(request.arguments.end(), arguments.begin(), arguments.end());
  request.working_folder = working_folder;
  request.environment = child_environment(repository);
  const auto take_line = [&](std::string_view line) {
    if (line.empty()) return;
    if (line.front() == '{' || line.front() == '[') {
      nlohmann::json value = nlohmann::json::parse(line, nullptr, false);
      if (!value.is_discarded()) {
        if (on_line) on_line(value);
        // Status lines come several times a second for as long as the run takes.
        if (!(value.is_object() && value.value("message_type", "") == "status"))
          run.json_lines.push_back(std::move(value));
        return;
      }
    }
    run.text_lines.emplace_back(line);
  };
  try {
    const platform::ChildOutcome outcome = platform::run_child(request, take_line, stop_requested);
    run.exit_code = outcome.exit_code;
    run.interrupted = outcome.interrupted;
    run.error_output = outcome.error_output;
  } catch (const Error& failure) {
    run.problem = ResticProblem::restic_missing;
    run.error_output = failure.what();
    return run;
  }
  run.problem = classify_restic_failure(run.exit_code, run.interrupted, run.error_output);
  return run;
}

}  // namespace

std::string shown_location(const std::string& location) {
  const std::size_t scheme = location.find("://");
  if (scheme == std::string::npos) return location;
  const std::size_t start = scheme + 3;
  const std::size_t at = location.find('@', start);
  const std::size_t slash = location.find('/', start);
  if (at == std::string::npos || (slash != std::string::npos && slash < at)) return location;
  const std::size_t colon = location.find(':', start);
  if (colon == std::string::npos || colon > at) return location;
  return location.substr(0, colon + 1) + "***" + location.substr(at);
}

ResticRun run_restic(const Repository& repository, const std::vector<std::string>& arguments,
                     const fs::path& working_folder, const ResticLineFn& on_line,
                     const std::atomic<bool>* stop_requested) {
  ResticRun run = run_once(repository, arguments, working_folder, on_line, stop_requested);
  // A restic ended without its own cleanup leaves its lock in the repository: one stopped on
  // Windows (no Ctrl+C reaches a child without a console, so it is ended), a crash, a power
  // loss. `restic unlock` removes only such stale locks (this machine's, whose process is gone,
  // or not renewed for half an hour); a run that found the repository locked did nothing yet and
  // goes once more.
  if (run.problem == ResticProblem::locked) {
    const ResticRun unlocked = run_once(repository, {"unlock"}, working_folder, {}, stop_requested);
    if (unlocked.ok()) run = run_once(repository, arguments, working_folder, on_line, stop_requested);
  }
  return run;
}

std::string problem_message(const Repository& repository, const ResticRun& run) {
  return restic_problem_text(run.problem, shown_location(repository.location), run.exit_code, run.error_output);
}

}  // namespace deckhort::offsite
