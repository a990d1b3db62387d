/*
 * Builds the list of running processes with one implementation per platform, chosen at compile
 * time: a Toolhelp snapshot on Windows, proc_listpids with proc_name and proc_pidpath on macOS,
 * and a walk of /proc elsewhere. Each entry pairs the short name with the program's file name; on
 * Windows both are the snapshot's image name. When the listing cannot start, the result is an
 * empty list rather than an error. Entries whose details cannot be read are skipped, or on macOS
 * kept with an empty executable.
 */
#include "deckhort/platform/process_list.h"

#include <filesystem>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#include <tlhelp32.h>
#elif defined(__APPLE__)
#include <libproc.h>
#include <sys/proc_info.h>
#else
#include <fstream>
#include <iterator>
#endif

#include "deckhort/base/text.h"

namespace deckhort::platform {

#ifdef _WIN32

std::vector<RunningProcess> running_processes() {
  std::vector<RunningProcess> processes;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  // No snapshot means an empty list, not an error.
  if (snapshot == INVALID_HANDLE_VALUE) return processes;
  PROCESSENTRY32W entry{};
  // Process32FirstW refuses the structure unless dwSize is set first.
  entry.dwSize = sizeof(entry);
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    const std::string name = path_text(std::filesystem::path(entry.szExeFile));
    processes.push_back(RunningProcess{name, name});
  }
  CloseHandle(snapshot);
  return processes;
}

#elif defined(__APPLE__)

std::vector<RunningProcess> running_processes() {
  std::vector<RunningProcess> processes;
  // With a null buffer the call returns the bytes needed, not a count of ids.
  const int needed = proc_listpids(PROC_ALL_PIDS, 0, nullptr, 0);
  if (needed <= 0) return processes;
  // Room for processes started between the two calls.
  std::vector<pid_t> pids(static_cast<std::size_t>(needed) / sizeof(pid_t) + 64);
  const int filled = proc_listpids(PROC_ALL_PIDS, 0, pids.data(), static_cast<int>(pids.size() * sizeof(pid_t)));
  if (filled <= 0) return processes;
  // filled is also a byte count: dividing by sizeof(pid_t) keeps only the ids actually written.
  pids.resize(static_cast<std::size_t>(filled) / sizeof(pid_t));
  for (const pid_t pid : pids) {
    if (pid <= 0) continue;
    char name[2 * MAXCOMLEN + 1] = {};
    // A pid whose name cannot be read is skipped; one without a readable path keeps an empty
    // executable.
    if (proc_name(pid, name, sizeof(name)) <= 0) continue;
    RunningProcess process{name, {}};
    char file[PROC_PIDPATHINFO_MAXSIZE] = {};
    if (proc_pidpath(pid, file, sizeof(file)) > 0) process.executable = path_text(std::filesystem::path(file).filename());
    processes.push_back(std::move(process));
  }
  return processes;
}

#else

namespace {

namespace fs = std::filesystem;

// Empty when the process ended meanwhile: reading its files then fails with ESRCH, which the
// stream buffer throws as an ios_base::failure.
std::string read_small_file(const fs::path& file) {
  try {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } catch (const std::ios_base::failure&) {
    return {};
  }
}

// The first argument's file name: Wine starts a Windows program as "C:\...\virtualdj.exe".
std::string program_file_name(const std::string& command_line) {
  // Arguments in cmdline are separated by NUL bytes, so the text up to the first NUL is the
  // program as started. For example, "C:\Games\virtualdj.exe\0-x" gives first =
  // "C:\Games\virtualdj.exe", the last backslash is found, and "virtualdj.exe" is returned. An
  // empty cmdline gives an empty name.
  const std::string first = command_line.substr(0, command_line.find('\0'));
  const std::size_t folder_end = first.find_last_of("/\\");
  return folder_end == std::string::npos ? first : first.substr(folder_end + 1);
}

bool is_process_id(const std::string& name) {
  // Only all-digit entries of /proc are processes; entries such as "self" or "cpuinfo" are
  // skipped.
  return !name.empty() && name.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

std::vector<RunningProcess> running_processes() {
  std::vector<RunningProcess> processes;
  std::error_code error;
  // An error opening or advancing the iterator ends the loop, and the processes collected so far
  // are kept.
  for (fs::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
    if (!is_process_id(path_text(it->path().filename()))) continue;
    std::string name = read_small_file(it->path() / "comm");
    if (name.empty()) continue;  // ended meanwhile
    // comm ends with a newline, which is not part of the name.
    if (name.back() == '\n') name.pop_back();
    processes.push_back(RunningProcess{std::move(name), program_file_name(read_small_file(it->path() / "cmdline"))});
  }
  return processes;
}

#endif

}  // namespace deckhort::platform
