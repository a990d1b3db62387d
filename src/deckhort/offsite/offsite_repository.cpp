// Setting a repository up and checking it.

#include <cmath>
#include <cstdio>

#include "deckhort/base/text.h"
#include "deckhort/offsite/offsite.h"

namespace deckhort::offsite {

// Every failure of the run, whatever its cause, is turned into the German problem text. On success
// the message shows the repository's location in its displayable form.
Result init_repository(const Repository& repository, const OffsiteOptions& options) {
  const ResticRun run = run_restic(repository, {"init"}, {}, {}, options.stop_requested);
  if (!run.ok()) return Result::failure(problem_message(repository, run));
  return Result{true, "Repository angelegt: " + displayable(shown_location(repository.location)), {}};
}

Result check_repository(const Repository& repository, std::optional<double> read_data_percent,
                        const OffsiteOptions& options) {
  std::vector<std::string> arguments{"check"};
  if (read_data_percent) {
    // The negated test also refuses NaN, since every comparison with NaN is false. 0 is refused
    // and 100 is allowed.
    if (!(*read_data_percent > 0 && *read_data_percent <= 100)) {
      return Result::failure("Der zu lesende Anteil muss zwischen 0 und 100 % liegen.");
    }
    char text[32];
    // %g drops trailing zeros, so 5.0 gives "5%" and 2.5 gives "2.5%". The doubled sign writes the
    // literal % that --read-data-subset takes.
    std::snprintf(text, sizeof text, "%g%%", *read_data_percent);
    arguments.insert(arguments.end(), {"--read-data-subset", text});
  }
  const ResticRun run = run_restic(repository, arguments, {}, {}, options.stop_requested);
  // The output is logged before the run is judged, so a failed check still shows what restic said.
  if (options.log_line) {
    for (const std::string& line : run.text_lines) options.log_line("restic: " + displayable(line));
  }
  if (!run.ok()) {
    Result result = Result::failure(problem_message(repository, run));
    // The stop is marked in details, so the caller can tell it apart from a failed check.
    if (run.problem == ResticProblem::stopped) result.details.stopped = true;
    return result;
  }
  return Result{true, "Repository geprüft, keine Fehler: " + displayable(shown_location(repository.location)), {}};
}

}  // namespace deckhort::offsite
