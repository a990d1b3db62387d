#pragma once

// A real process with a chosen name: a copy of `sleep` under that name, started with a chosen
// first argument and ended (killed and reaped) when the object goes. For tests that look for a
// program in the system's process list. Suites using it are named Serial*: every process on
// the machine sees it, so CTest runs them alone.

#ifndef _WIN32

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace deckhort::test {

class RunningProgram {
 public:
  // `program`: where the copy of sleep goes (its file name is the process's name);
  // `first_argument`: what the process shows as its command (the program's path when empty).
  explicit RunningProgram(const std::filesystem::path& program, std::string first_argument = {}) {
    std::filesystem::copy_file(std::filesystem::canonical("/bin/sleep"), program,
                               std::filesystem::copy_options::overwrite_existing);
    if (first_argument.empty()) first_argument = program.string();
    pid_ = ::fork();
    if (pid_ == 0) {
      char seconds[] = "60";
      char* const argv[] = {first_argument.data(), seconds, nullptr};
      ::execv(program.c_str(), argv);
      ::_exit(127);
    }
    EXPECT_GT(pid_, 0);
  }
  ~RunningProgram() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

 private:
  pid_t pid_ = -1;
};

}  // namespace deckhort::test

#endif
