/*
 * Supplies the helpers the off-site tests share: finding restic and rclone, writing incompressible
 * files, and, on POSIX, child processes whose lives follow an object's. These are an rclone REST
 * server on a loopback port, a restic backup left waiting on standard input so that it holds the
 * repository lock, and a tmpfs mounted through the mount program. Constructors poll up to 300
 * times at 50 ms, about 15 seconds, for the child to be ready; destructors end and reap it. On
 * Windows every class is an empty stub: no server runs, no lock is held, nothing is mounted.
 */
#include "support/restic_repositories.h"

#include <chrono>
#include <fstream>
#include <random>
#include <thread>
#include <vector>

#include "deckhort/platform/child_process.h"
#include "deckhort/platform/paths.h"
#include "support/test_support.h"

#ifndef _WIN32
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace deckhort::test {

namespace fs = std::filesystem;

// The same lookup as the library's: under Wine, scripts/test-windows puts restic.exe beside the
// test programs, where the zip has it beside deckhort.exe.
std::optional<fs::path> restic_program() { return platform::find_program("restic", get_app_dir()); }
std::optional<fs::path> rclone_program() { return platform::find_program("rclone", {}); }

void write_random_file(const fs::path& file, std::size_t size, unsigned seed) {
  fs::create_directories(file.parent_path());
  std::mt19937_64 random(seed);
  std::vector<std::uint64_t> block(8192);
  std::ofstream out(file, std::ios::binary);
  for (std::size_t written = 0; written < size;) {
    for (auto& word : block) word = random();
    // Each pass refills the 64 KiB block (8192 words of 8 bytes) with fresh words and writes only
    // what is still owed, e.g. size 100,000 gives 65,536 then 34,464 bytes; one seed always yields
    // the same bytes.
    const std::size_t part = std::min(size - written, block.size() * sizeof(std::uint64_t));
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(part));
    written += part;
  }
}

#ifndef _WIN32

namespace {

bool port_takes_connections(int port) {
  const int socket_fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected = ::connect(socket_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(socket_fd);
  return connected;
}

}  // namespace

// Binding with port zero lets the kernel choose an unused port, read back through getsockname
// before the socket is closed.
int free_loopback_port() {
  const int socket_fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(socket_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(socket_fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(socket_fd);
  return ntohs(address.sin_port);
}

RestServer::RestServer(const fs::path& folder) {
  const auto rclone = rclone_program();
  if (!rclone) return;
  fs::create_directories(folder);
  port_ = free_loopback_port();
  const std::string address = "127.0.0.1:" + std::to_string(port_);
  // The child becomes rclone through execl; _exit(127) runs only when exec fails, so the child
  // never returns into the test's code.
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execl(rclone->c_str(), "rclone", "serve", "restic", "--addr", address.c_str(), folder.c_str(), "--quiet",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  pid_ = pid;
  // If the port never takes connections, the constructor still returns with pid_ set, so running()
  // reports true.
  for (int attempt = 0; attempt < 300 && !port_takes_connections(port_); ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

RestServer::~RestServer() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
}

std::string RestServer::location() const { return "rest:http://127.0.0.1:" + std::to_string(port_) + "/"; }

WaitingRestic::WaitingRestic(const fs::path& restic, const fs::path& folder, const std::string& password) {
  int input[2];
  if (::pipe(input) != 0) return;
  // Everything the child needs is made before fork: only async-signal-safe calls after it.
  const std::string repository = "RESTIC_REPOSITORY=" + folder.string();
  const std::string secret = "RESTIC_PASSWORD=" + password;
  // restic gets only these two variables as its whole environment.
  char* const environment[] = {const_cast<char*>(repository.c_str()), const_cast<char*>(secret.c_str()), nullptr};
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The child's standard input is the pipe's read end and its output goes to /dev/null; its copy
    // of the write end is closed, so only the parent's open, never-written end keeps restic
    // waiting.
    const int null_fd = ::open("/dev/null", O_WRONLY);
    ::dup2(input[0], 0);
    ::dup2(null_fd, 1);
    ::dup2(null_fd, 2);
    ::close(input[1]);
    ::execle(restic.c_str(), "restic", "--no-cache", "backup", "--stdin", static_cast<char*>(nullptr), environment);
    ::_exit(127);
  }
  ::close(input[0]);
  input_ = input[1];
  pid_ = pid;
  // Readiness is read from the repository: a non-empty locks folder means restic has taken its
  // lock, and an error such as the folder not existing yet counts as not yet.
  for (int attempt = 0; attempt < 300 && !holds_lock_; ++attempt) {
    std::error_code error;
    holds_lock_ = !fs::is_empty(folder / "locks", error) && !error;
    if (!holds_lock_) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// SIGKILL gives restic no chance to remove its lock; pid_ = -1 makes later calls, including the
// destructor's, do nothing.
void WaitingRestic::kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
  ::close(input_);
}

WaitingRestic::~WaitingRestic() { kill(); }

// mounted_ is true only when the mount program exits with 0; the destructor's lazy unmount (-l)
// detaches even while files there are still open.
SmallDisk::SmallDisk(const fs::path& folder, std::size_t bytes) : folder_(folder) {
  fs::create_directories(folder);
  const ProcessOutput mount =
      run_process({"/bin/mount", "-t", "tmpfs", "-o", "size=" + std::to_string(bytes), "tmpfs", folder.string()});
  mounted_ = mount.exit_code == 0;
}

SmallDisk::~SmallDisk() {
  if (mounted_) run_process({"/bin/umount", "-l", folder_.string()});
}

#else

int free_loopback_port() { return 9; }
RestServer::RestServer(const fs::path&) {}
RestServer::~RestServer() = default;
std::string RestServer::location() const { return {}; }
WaitingRestic::WaitingRestic(const fs::path&, const fs::path&, const std::string&) {}
WaitingRestic::~WaitingRestic() = default;
void WaitingRestic::kill() {}
SmallDisk::SmallDisk(const fs::path& folder, std::size_t) : folder_(folder) {}
SmallDisk::~SmallDisk() = default;

#endif

}  // namespace deckhort::test
