/*
 * Runs an external program with standard input from the null device, passes each line of its
 * standard output to a callback, keeps the newest part of its error output, and reports the exit
 * code and whether the run was stopped. On POSIX the child is started with posix_spawn and two
 * pipes are polled; a stop request sends SIGINT and, after a grace time, SIGKILL. On Windows a
 * quoted command line and an environment block are built, the pipes are read without blocking, and
 * a stop request ends the child at once. find_program looks for a runnable file in a first folder
 * and then in each PATH folder.
 */
#include "deckhort/platform/child_process.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "deckhort/base/error.h"
#include "deckhort/base/text.h"
#include "deckhort/platform/error_codes.h"

#ifdef _WIN32
#include <windows.h>

#include <thread>
#else
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// The child's environment is built from this process's own variables.
extern char** environ;
#endif

namespace deckhort::platform {

namespace fs = std::filesystem;

namespace {

// Only the newest 64 KiB of error output are kept, so a child writing much error text cannot make
// memory grow without bound.
constexpr std::size_t KEPT_ERROR_OUTPUT = 64 * 1024;

[[noreturn]] void fail_to_start(const fs::path& program, const std::error_code& error) {
  throw Error("Programm kann nicht gestartet werden: " + path_text(program) + " (" + failure_reason_text(error) + ")");
}

// Splits what arrives on standard output into lines, whatever the pieces.
class LineSplitter {
 public:
  explicit LineSplitter(const ChildLineFn& on_line) : on_line_(on_line) {}
  // Pieces "ab" and "c\r\nd" give the line "abc"; "d" waits in pending_ until a line feed or
  // finish.
  void add(const char* data, std::size_t size) {
    pending_.append(data, size);
    std::size_t start = 0;
    for (std::size_t end; (end = pending_.find('\n', start)) != std::string::npos; start = end + 1) {
      std::string_view line(pending_.data() + start, end - start);
      // A carriage return before the line feed is dropped, so lines ending in CR LF arrive without
      // it.
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (on_line_) on_line_(line);
    }
    // Only the handed-out lines are erased; an unfinished line stays for the next piece.
    pending_.erase(0, start);
  }
  void finish() {
    // A last line without a line feed still reaches the callback.
    if (!pending_.empty() && on_line_) on_line_(pending_);
    pending_.clear();
  }

 private:
  // Only a reference is held, so the splitter must not outlive the callback passed to run_child.
  const ChildLineFn& on_line_;
  std::string pending_;
};

void keep_error_output(std::string& kept, const char* data, std::size_t size) {
  kept.append(data, size);
  // The oldest bytes go first: 70000 bytes in all keep the last 65536.
  if (kept.size() > KEPT_ERROR_OUTPUT) kept.erase(0, kept.size() - KEPT_ERROR_OUTPUT);
}

// A null pointer means no stop can ever be requested.
bool stop_asked(const std::atomic<bool>* stop_requested) { return stop_requested != nullptr && stop_requested->load(); }

#ifndef _WIN32

// How long a child may take to clean up after SIGINT before it is killed.
constexpr auto STOP_GRACE = std::chrono::seconds(60);

// Every inherited variable named in request.environment is dropped, then each change with a value
// is added back, so a change without a value removes the variable; names are compared exactly,
// case included.
std::vector<std::string> child_environment(const ChildRequest& request) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::string_view name = text.substr(0, text.find('='));
    bool changed = false;
    for (const auto& change : request.environment) changed = changed || change.first == name;
    if (!changed) entries.emplace_back(text);
  }
  for (const auto& [name, value] : request.environment) {
    if (value) entries.push_back(name + "=" + *value);
  }
  return entries;
}

struct Pipe {
  int read = -1;
  int write = -1;
  Pipe() {
    int ends[2];
    // O_CLOEXEC keeps both ends out of the child; the copies made by dup2 onto 1 and 2 do not
    // carry the flag and stay open there.
    if (::pipe2(ends, O_CLOEXEC) != 0)
      throw Error("Pipe kann nicht angelegt werden: " +
                  failure_reason_text(std::error_code(errno, std::generic_category())));
    read = ends[0];
    write = ends[1];
  }
  ~Pipe() {
    close_read();
    close_write();
  }
  void close_read() {
    if (read >= 0) ::close(read);
    read = -1;
  }
  void close_write() {
    if (write >= 0) ::close(write);
    write = -1;
  }
};

// Standard input becomes /dev/null and standard output and error the write ends of the pipes;
// posix_spawn does no PATH search, so request.program must be a usable path, as find_program
// returns.
pid_t spawn(const ChildRequest& request, Pipe& out, Pipe& err) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out.write, 1);
  posix_spawn_file_actions_adddup2(&actions, err.write, 2);
  const std::string folder = request.working_folder.native();
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  const std::string program = request.program.native();
  std::vector<std::string> arguments{program};
  arguments.insert(arguments.end(), request.arguments.begin(), request.arguments.end());
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  std::vector<std::string> environment = child_environment(request);
  std::vector<char*> envp;
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  // argv[0] is the program path itself, followed by the request's arguments.
  const int failure = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns its error number instead of setting errno.
  if (failure != 0) fail_to_start(request.program, std::error_code(failure, std::generic_category()));
  return pid;
}

int wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child ended by a signal, such as SIGKILL after the grace time, has no exit status and gives
  // -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

#endif

}  // namespace

#ifndef _WIN32

ChildOutcome run_child(const ChildRequest& request, const ChildLineFn& on_line,
                       const std::atomic<bool>* stop_requested) {
  Pipe out;
  Pipe err;
  const pid_t pid = spawn(request, out, err);
  // The parent's write ends are closed so that reading sees end of file once the child and
  // anything it started have closed theirs.
  out.close_write();
  err.close_write();
  ChildOutcome outcome;
  LineSplitter lines(on_line);
  std::chrono::steady_clock::time_point interrupted_at;
  bool killed = false;
  char buffer[65536];
  // The loop ends when both pipes reach end of file, not when the child exits.
  while (out.read >= 0 || err.read >= 0) {
    // SIGINT is sent once so the child can clean up; if it is still writing after STOP_GRACE, 60
    // s, SIGKILL follows once.
    if (!outcome.interrupted && stop_asked(stop_requested)) {
      ::kill(pid, SIGINT);
      outcome.interrupted = true;
      interrupted_at = std::chrono::steady_clock::now();
    } else if (outcome.interrupted && !killed && std::chrono::steady_clock::now() - interrupted_at > STOP_GRACE) {
      ::kill(pid, SIGKILL);
      killed = true;
    }
    pollfd fds[2] = {{out.read, POLLIN, 0}, {err.read, POLLIN, 0}};
    // The 100 ms time-out checks for a stop request at least ten times a second even when the
    // child is silent; a poll failure other than EINTR ends the reading.
    if (::poll(fds, 2, 100) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      // A closed pipe has fd -1, which poll ignores; POLLHUP and POLLERR are read as well so that
      // end of file is seen and the pipe closed.
      if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      // A read of zero bytes is end of file; an error other than EINTR also closes that pipe.
      if (n <= 0) {
        (i == 0 ? out : err).close_read();
      } else if (i == 0) {
        lines.add(buffer, static_cast<std::size_t>(n));
      } else {
        keep_error_output(outcome.error_output, buffer, static_cast<std::size_t>(n));
      }
    }
  }
  lines.finish();
  // Waiting comes after reading: a child blocked on a full pipe would never exit while the parent
  // waited for it.
  outcome.exit_code = wait_for(pid);
  return outcome;
}

std::optional<fs::path> find_program(std::string_view name, const fs::path& first_folder) {
  // A candidate is runnable when it is a regular file this process may execute; an error while
  // checking counts as not runnable.
  const auto runnable = [](const fs::path& candidate) {
    std::error_code error;
    return fs::is_regular_file(candidate, error) && ::access(candidate.c_str(), X_OK) == 0;
  };
  // first_folder is tried before any PATH folder.
  if (!first_folder.empty() && runnable(first_folder / std::string(name))) return first_folder / std::string(name);
  const char* path = std::getenv("PATH");
  // An unset PATH searches no folder at all.
  std::string_view folders = path != nullptr ? path : "";
  while (!folders.empty()) {
    const std::size_t end = folders.find(':');
    const std::string_view folder = folders.substr(0, end);
    // Empty PATH entries are skipped, so none of them stands for the current folder.
    if (!folder.empty() && runnable(fs::path(std::string(folder)) / std::string(name))) {
      return fs::path(std::string(folder)) / std::string(name);
    }
    folders = end == std::string_view::npos ? std::string_view{} : folders.substr(end + 1);
  }
  return std::nullopt;
}

#else

namespace {

// Converts UTF-8 text to the wide form through the path conversion.
std::wstring wide(std::string_view utf8) { return path_from_utf8(utf8).native(); }

// Quotes one argument so that the child's CommandLineToArgvW gives it back unchanged.
void append_quoted(std::wstring& line, const std::wstring& argument) {
  if (!line.empty()) line += L' ';
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += argument;
    return;
  }
  line += L'"';
  for (auto it = argument.begin();; ++it) {
    std::size_t backslashes = 0;
    while (it != argument.end() && *it == L'\\') {
      ++it;
      ++backslashes;
    }
    if (it == argument.end()) {
      // Backslashes at the end are doubled because the closing quote follows them.
      line.append(backslashes * 2, L'\\');
      break;
    }
    if (*it == L'"') {
      // Backslashes before a quote are doubled and one more escapes the quote itself.
      line.append(backslashes * 2 + 1, L'\\');
    } else {
      line.append(backslashes, L'\\');
    }
    line += *it;
  }
  line += L'"';
}

// Same rule as on POSIX, but names are compared without regard to case; the block is a run of
// null-terminated entries closed by one more null.
std::wstring environment_block(const ChildRequest& request) {
  std::wstring block;
  wchar_t* strings = ::GetEnvironmentStringsW();
  for (const wchar_t* entry = strings; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
    const std::wstring_view text(entry);
    // Names of the hidden per-drive variables begin with '='.
    const std::wstring_view name = text.substr(0, text.find(L'=', 1));
    bool changed = false;
    for (const auto& change : request.environment)
      changed = changed || _wcsicmp(wide(change.first).c_str(), std::wstring(name).c_str()) == 0;
    if (!changed) block.append(text).push_back(L'\0');
  }
  ::FreeEnvironmentStringsW(strings);
  for (const auto& [name, value] : request.environment) {
    if (value) block.append(wide(name) + L"=" + wide(*value)).push_back(L'\0');
  }
  block.push_back(L'\0');
  return block;
}

struct Handle {
  HANDLE value = nullptr;
  ~Handle() { reset(); }
  // INVALID_HANDLE_VALUE, which CreateFileW returns on failure, is not closed.
  void reset() {
    if (value != nullptr && value != INVALID_HANDLE_VALUE) ::CloseHandle(value);
    value = nullptr;
  }
};

// Reads what is waiting in a pipe without blocking; false once the pipe is closed.
bool drain(Handle& pipe, const std::function<void(const char*, std::size_t)>& sink) {
  // A reset handle means this pipe has already been found closed.
  if (pipe.value == nullptr) return false;
  char buffer[65536];
  DWORD available = 0;
  // Reads until nothing is waiting; once a peek or read fails, the pipe counts as closed and its
  // handle is released.
  while (::PeekNamedPipe(pipe.value, nullptr, 0, nullptr, &available, nullptr)) {
    if (available == 0) return true;
    DWORD read = 0;
    if (!::ReadFile(pipe.value, buffer, std::min<DWORD>(available, sizeof buffer), &read, nullptr)) break;
    sink(buffer, read);
  }
  pipe.reset();
  return false;
}

}  // namespace

ChildOutcome run_child(const ChildRequest& request, const ChildLineFn& on_line,
                       const std::atomic<bool>* stop_requested) {
  // The child inherits its pipe ends through these attributes; the parent's read ends are then
  // made non-inheritable so the child does not hold them open.
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Handle out_read, out_write, err_read, err_write, null_input;
  if (!::CreatePipe(&out_read.value, &out_write.value, &inherit, 0) ||
      !::CreatePipe(&err_read.value, &err_write.value, &inherit, 0)) {
    fail_to_start(request.program, std::error_code(static_cast<int>(::GetLastError()), std::system_category()));
  }
  ::SetHandleInformation(out_read.value, HANDLE_FLAG_INHERIT, 0);
  ::SetHandleInformation(err_read.value, HANDLE_FLAG_INHERIT, 0);
  null_input.value =
      ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = null_input.value;
  startup.hStdOutput = out_write.value;
  startup.hStdError = err_write.value;
  std::wstring line;
  append_quoted(line, request.program.native());
  for (const auto& argument : request.arguments) append_quoted(line, wide(argument));
  std::wstring environment = environment_block(request);
  const std::wstring folder = request.working_folder.native();
  PROCESS_INFORMATION process{};
  // The program path is given as the application name, so no search takes place; an empty working
  // folder makes the child start in the parent's current folder.
  if (!::CreateProcessW(request.program.c_str(), line.data(), nullptr, nullptr, TRUE,
                        CREATE_UNICODE_ENVIRONMENT | CREATE_NEW_PROCESS_GROUP | CREATE_NO_WINDOW, environment.data(),
                        folder.empty() ? nullptr : folder.c_str(), &startup, &process)) {
    fail_to_start(request.program, std::error_code(static_cast<int>(::GetLastError()), std::system_category()));
  }
  // Wrapping the process and thread handles closes them on every way out.
  Handle process_handle{process.hProcess};
  Handle thread_handle{process.hThread};
  // Closing the parent's write ends lets drain see the pipes close when the child ends.
  out_write.reset();
  err_write.reset();
  ChildOutcome outcome;
  LineSplitter lines(on_line);
  bool killed = false;
  for (;;) {
    if (!outcome.interrupted && stop_asked(stop_requested)) {
      outcome.interrupted = true;
      // The child runs on a console of its own (none would show), which no Ctrl+Break from
      // here reaches: it is ended. restic is built for that; the lock it leaves is stale at
      // once, its process being gone, and the next run has it removed (run_restic).
      ::TerminateProcess(process.hProcess, 1);
      killed = true;
    }
    // Both pipes are drained each turn; the 50 ms wait on the process paces the loop and returns
    // early when the process ends.
    const bool out_open = drain(out_read, [&](const char* data, std::size_t size) { lines.add(data, size); });
    const bool err_open = drain(
        err_read, [&](const char* data, std::size_t size) { keep_error_output(outcome.error_output, data, size); });
    if (!out_open && !err_open) break;
    ::WaitForSingleObject(process.hProcess, 50);
  }
  lines.finish();
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  ::GetExitCodeProcess(process.hProcess, &code);
  // A terminated run reports -1, as a signal-ended child does on POSIX.
  outcome.exit_code = killed ? -1 : static_cast<int>(code);
  return outcome;
}

std::optional<fs::path> find_program(std::string_view name, const fs::path& first_folder) {
  // Only the name with ".exe" appended is searched.
  const std::wstring file = wide(name) + L".exe";
  std::error_code error;
  if (!first_folder.empty() && fs::is_regular_file(first_folder / file, error)) return first_folder / file;
  // The first call returns the size with the null, the second the length without it, which the
  // resize trims; an unset PATH gives empty text and no folder.
  const DWORD size = ::GetEnvironmentVariableW(L"PATH", nullptr, 0);
  std::wstring folders(size, L'\0');
  folders.resize(::GetEnvironmentVariableW(L"PATH", folders.data(), size));
  std::size_t start = 0;
  // The comparison lets the loop visit the last entry, even an empty one after a trailing ';'.
  while (start <= folders.size()) {
    std::size_t end = folders.find(L';', start);
    if (end == std::wstring::npos) end = folders.size();
    std::wstring entry = folders.substr(start, end - start);
    // Installers write a folder with spaces in quotes ("C:\Program Files\restic"), which the
    // command prompt accepts as well.
    if (entry.size() >= 2 && entry.front() == L'"' && entry.back() == L'"') entry = entry.substr(1, entry.size() - 2);
    const fs::path folder(entry);
    if (!folder.empty() && fs::is_regular_file(folder / file, error)) return folder / file;
    start = end + 1;
  }
  return std::nullopt;
}

#endif

}  // namespace deckhort::platform
