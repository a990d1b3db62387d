#pragma once

// The processes running on this machine, by name: the system's list as a plain value, so the
// rules that look for a program in it are tested with a list made up by hand.

#include <string>
#include <vector>

namespace deckhort::platform {

struct RunningProcess {
  // The short name the system shows: the image name on Windows (virtualdj.exe), the process
  // name on macOS (VirtualDJ), /proc/{pid}/comm elsewhere (which Wine sets to the Windows
  // program's name, cut to 15 bytes).
  std::string name;
  // The file name of the program as it was started, without its folder (Windows-style folders
  // too, as Wine passes them); empty where the system does not tell.
  std::string executable;
};

// Every process the system lists for this user. Processes that end while the list is read,
// and details the system does not show (other users' processes), are left out quietly.
std::vector<RunningProcess> running_processes();

}  // namespace deckhort::platform
