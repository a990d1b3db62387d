/*
 * Runs a program with its output captured, optional bytes on its standard input and extra
 * environment entries, in one implementation per platform. On POSIX, posix_spawn wires three
 * pipes, and a single poll loop feeds input and reads both outputs so that no full pipe stalls the
 * child. The exit code is the child's status, or 128 plus the signal number. On Windows the
 * command line is quoted for the C runtime and the environment block is merged. A writer thread
 * and an error-reader thread run beside the main thread's read of standard output, and CRLF pairs
 * in the output become LF.
 */
#include "support/test_support.h"

#include <stdexcept>

#ifdef _WIN32
#include <windows.h>

#include <thread>
#else
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

extern char** environ;
#endif

namespace deckhort::test {

#ifndef _WIN32

ProcessOutput run_process(const std::vector<std::string>& argv, std::string_view input,
                          const std::vector<std::string>& extra_env) {
  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0 || pipe(err_pipe) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // File actions run in order: the three pipe ends are placed on 0, 1 and 2 first, then all six
  // originals are closed in the child; a child still holding in_pipe[1] would never see the end of
  // its input.
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) {
    posix_spawn_file_actions_addclose(&actions, fd);
  }
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> env_strings;
  for (char** e = environ; *e; ++e) env_strings.emplace_back(*e);
  // Extra entries are appended after the inherited ones, not replacing them as the Windows branch
  // does.
  for (const auto& e : extra_env) env_strings.push_back(e);
  std::vector<char*> env;
  for (auto& e : env_strings) env.push_back(e.data());
  env.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawn, unlike posix_spawnp, does not search PATH, so argv[0] must be a path to the
  // program.
  const int spawn_error = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent drops the child's ends so that reading the outputs reports end of file once the
  // child closes them.
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (spawn_error != 0) {
    close(in_pipe[1]);
    close(out_pipe[0]);
    close(err_pipe[0]);
    throw std::runtime_error(std::string("cannot start ") + argv[0] + ": " + std::strerror(spawn_error));
  }
  std::size_t written = 0;
  // Empty input closes standard input at once so the child sees its end; otherwise the write end
  // is made non-blocking so a large input cannot stall the loop while outputs wait to be read.
  if (input.empty()) {
    close(in_pipe[1]);
    in_pipe[1] = -1;
  } else {
    fcntl(in_pipe[1], F_SETFL, O_NONBLOCK);
  }
  ProcessOutput result;
  int open_outputs = 2;
  char buffer[65536];
  while (open_outputs > 0) {
    pollfd fds[3] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}, {in_pipe[1], POLLOUT, 0}};
    // The stdin entry is last in fds, so passing a count of 2 leaves it out once it is closed; -1
    // waits without a timeout.
    poll(fds, in_pipe[1] >= 0 ? 3 : 2, -1);
    for (int i = 0; i < 2; ++i) {
      // POLLHUP and POLLERR also trigger a read, which then returns 0 or less and counts that
      // output as closed.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n <= 0) {
        close(fds[i].fd);
        (i == 0 ? out_pipe[0] : err_pipe[0]) = -1;
        --open_outputs;
      } else {
        (i == 0 ? result.out : result.err).append(buffer, static_cast<std::size_t>(n));
      }
    }
    // Only what the pipe accepts is written; a failed write, or one that finishes the input,
    // closes standard input.
    if (in_pipe[1] >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
      const ssize_t n = write(in_pipe[1], input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<std::size_t>(n);
      if (n < 0 || written == input.size()) {
        close(in_pipe[1]);
        in_pipe[1] = -1;
      }
    }
    if (out_pipe[0] < 0 && err_pipe[0] < 0) break;
    // Once one output is closed, the other is read with plain reads to its end and the loop ends;
    // input not yet written is dropped when standard input is closed below.
    if (out_pipe[0] < 0 || err_pipe[0] < 0) {
      // keep polling only the open one
      const int fd = out_pipe[0] >= 0 ? out_pipe[0] : err_pipe[0];
      std::string& sink = out_pipe[0] >= 0 ? result.out : result.err;
      ssize_t n;
      while ((n = read(fd, buffer, sizeof buffer)) > 0) sink.append(buffer, static_cast<std::size_t>(n));
      close(fd);
      out_pipe[0] = err_pipe[0] = -1;
      break;
    }
  }
  if (in_pipe[1] >= 0) close(in_pipe[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed by SIGKILL (signal 9), for example, reports 137.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

#else  // _WIN32

namespace {

std::wstring wide(const std::string& text) { return std::filesystem::path(std::u8string(text.begin(), text.end())).native(); }

// One argument quoted the way the C runtime's command-line parser reads it back.
std::wstring quoted_argument(const std::wstring& argument) {
  // Arguments with no space, tab, newline, vertical tab or quote pass as they are; an empty one is
  // still quoted so it survives as "".
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) return argument;
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes matter only before a quote: a run of n before '"' becomes 2n+1 so the quote
    // stays literal, e.g. a\"b is written "a\\\"b"; elsewhere the run is kept as is.
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

// The current environment with the extra "NAME=VALUE" entries set, as a CreateProcessW block.
std::wstring environment_block(const std::vector<std::string>& extra_env) {
  std::vector<std::wstring> entries;
  wchar_t* current = GetEnvironmentStringsW();
  // The block holds NUL-terminated entries and ends at an empty one.
  for (const wchar_t* entry = current; *entry != L'\0'; entry += wcslen(entry) + 1) entries.emplace_back(entry);
  FreeEnvironmentStringsW(current);
  for (const std::string& extra : extra_env) {
    const std::wstring entry = wide(extra);
    // The name keeps its '=' so that "PATH=" does not match "PATHEXT=..."; matching ignores case,
    // so "path=x" replaces an inherited "Path=...".
    const std::wstring name = entry.substr(0, entry.find(L'=') + 1);
    std::erase_if(entries, [&](const std::wstring& e) { return _wcsnicmp(e.c_str(), name.c_str(), name.size()) == 0; });
    entries.push_back(entry);
  }
  std::wstring block;
  for (const std::wstring& entry : entries) block += entry + L'\0';
  return block + L'\0';
}

struct Pipe {
  HANDLE read = nullptr;
  HANDLE write = nullptr;
};

// A pipe whose one end (the child's) is inherited.
Pipe make_pipe(bool child_reads) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Pipe pipe;
  if (!CreatePipe(&pipe.read, &pipe.write, &inherit, 0)) throw std::runtime_error("CreatePipe failed");
  // The parent's end is made non-inheritable; otherwise the child would hold it too, and its input
  // would never end nor its outputs report end of file.
  SetHandleInformation(child_reads ? pipe.write : pipe.read, HANDLE_FLAG_INHERIT, 0);
  return pipe;
}

// A Windows program's text streams end lines with CRLF; the tests compare the text itself.
void drain(HANDLE from, std::string& into) {
  char buffer[65536];
  DWORD got = 0;
  while (ReadFile(from, buffer, sizeof buffer, &got, nullptr) && got > 0) into.append(buffer, got);
  std::size_t kept = 0;
  for (std::size_t i = 0; i < into.size(); ++i) {
    // Only a CR directly before LF is dropped; a lone CR stays. Filtering after all reads also
    // catches pairs split across two reads.
    if (into[i] == '\r' && i + 1 < into.size() && into[i + 1] == '\n') continue;
    into[kept++] = into[i];
  }
  into.resize(kept);
}

}  // namespace

ProcessOutput run_process(const std::vector<std::string>& argv, std::string_view input,
                          const std::vector<std::string>& extra_env) {
  std::wstring command_line;
  for (const std::string& argument : argv) {
    if (!command_line.empty()) command_line += L' ';
    command_line += quoted_argument(wide(argument));
  }
  std::wstring environment = environment_block(extra_env);
  Pipe in = make_pipe(true), out = make_pipe(false), err = make_pipe(false);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in.read;
  startup.hStdOutput = out.write;
  startup.hStdError = err.write;
  PROCESS_INFORMATION process{};
  const BOOL started = CreateProcessW(wide(argv.at(0)).c_str(), command_line.data(), nullptr, nullptr, TRUE,
                                      CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW, environment.data(), nullptr,
                                      &startup, &process);
  // The error is read at once, before CloseHandle can overwrite it.
  const DWORD start_error = GetLastError();
  CloseHandle(in.read);
  CloseHandle(out.write);
  CloseHandle(err.write);
  if (!started) {
    CloseHandle(in.write);
    CloseHandle(out.read);
    CloseHandle(err.read);
    throw std::runtime_error("cannot start " + argv.at(0) + ": error " + std::to_string(start_error));
  }
  ProcessOutput result;
  // Input goes through its own thread and the two outputs through two readers, so no side waits on
  // a full pipe; closing in.write gives the child the end of its input, even after a failed write.
  std::thread writer([&] {
    for (std::size_t written = 0; written < input.size();) {
      DWORD put = 0;
      if (!WriteFile(in.write, input.data() + written, static_cast<DWORD>(input.size() - written), &put, nullptr)) break;
      written += put;
    }
    CloseHandle(in.write);
  });
  std::thread error_reader([&] { drain(err.read, result.err); });
  drain(out.read, result.out);
  error_reader.join();
  writer.join();
  CloseHandle(out.read);
  CloseHandle(err.read);
  // The wait comes after both outputs hit end of file, so the exit code is read only from a
  // finished process.
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  result.exit_code = static_cast<int>(code);
  return result;
}

#endif

}  // namespace deckhort::test
