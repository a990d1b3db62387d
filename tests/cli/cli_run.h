#pragma once

// Runs the real deckhort-cli of this build with the given arguments and waits for it.

#include <string>
#include <vector>

#include "support/test_support.h"

namespace deckhort::test {

inline ProcessOutput cli(std::vector<std::string> args) {
  args.insert(args.begin(), DECKHORT_CLI_PATH);
  return run_process(args);
}

}  // namespace deckhort::test
