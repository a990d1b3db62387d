#pragma once

// Small helpers the test suites share: a temporary folder that cleans up after itself, whole
// file reads and writes, and running a program with its output captured.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace deckhort::test {

// A fresh folder under the system's temporary folder, removed (permissions restored) at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view relative) const;

 private:
  std::filesystem::path path_;
};

// Writes the bytes, creating missing parent folders.
void write_file(const std::filesystem::path& file, std::string_view bytes);
std::string read_file(const std::filesystem::path& file);
// True when both names lead to one file on the disk (a hard link), read without following links.
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b);

// A file of ../fixtures (the repository's tests/fixtures).
std::filesystem::path fixture(std::string_view relative);

struct ProcessOutput {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// Runs the program with the arguments (no shell) and collects its exit status and output.
// `input` is written to its standard input.
ProcessOutput run_process(const std::vector<std::string>& argv, std::string_view input = {},
                          const std::vector<std::string>& extra_env = {});

// A moment given in local time, as the clock of the machine running the tests reads it.
std::chrono::system_clock::time_point local_time(int year, int month, int day, int hour, int minute, int second);

// Sets a variable of this process's environment (on Windows also the system's copy that child
// processes and GetEnvironmentVariableW see); absent removes it. An empty value on Windows removes
// it too: Windows has no empty variables.
void set_environment(const std::string& name, const std::optional<std::string>& value);

// True when the tests run as root, for whom permission bits do not deny anything.
bool running_as_root();

}  // namespace deckhort::test
