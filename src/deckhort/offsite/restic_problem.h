#pragma once

// What went wrong in a restic run, read from its exit status and its error output (restic
// before 0.17 ends every failure with status 1, so its messages are what tells them apart),
// and the German text for it.

#include <string>
#include <string_view>

namespace deckhort::offsite {

enum class ResticProblem {
  none,
  restic_missing,  // the program is not there or does not start
  no_password,
  wrong_password,
  repository_missing,  // nothing at the address, or no repository in it
  repository_exists,   // init of an address that holds one
  unreachable,         // server down, name unknown, network gone
  locked,              // another run holds an exclusive lock
  disk_full,           // no space left under the repository
  damaged,             // check found errors
  incomplete,          // backup: some files could not be read
  stopped,             // the stop request ended the run
  other,
};

ResticProblem classify_restic_failure(int exit_code, bool interrupted, std::string_view error_output);

// `location` as it may be shown (see shown_location). restic's own last lines follow where
// they tell more than the text does.
std::string restic_problem_text(ResticProblem problem, const std::string& location, int exit_code,
                                std::string_view error_output);

}  // namespace deckhort::offsite
