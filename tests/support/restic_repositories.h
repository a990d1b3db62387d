#pragma once

// The real parts the off-site tests use: restic itself, a backup folder made by the real
// backup, and a REST repository served on loopback by `rclone serve restic`, started and
// stopped by the test. Tests skip where restic or rclone is not installed.

#include <filesystem>
#include <optional>
#include <string>

namespace deckhort::test {

// The restic program the library runs (beside this program, else on PATH) and rclone on PATH;
// none where they are not there.
std::optional<std::filesystem::path> restic_program();
std::optional<std::filesystem::path> rclone_program();

// A loopback port nothing listens on at the moment of the call.
int free_loopback_port();

// `rclone serve restic --addr 127.0.0.1:PORT FOLDER`, running from construction (once its port
// takes connections) until destruction (SIGTERM, reaped). POSIX only.
class RestServer {
 public:
  explicit RestServer(const std::filesystem::path& folder);
  ~RestServer();
  RestServer(const RestServer&) = delete;
  RestServer& operator=(const RestServer&) = delete;

  bool running() const { return pid_ > 0; }
  // "rest:http://127.0.0.1:PORT/"
  std::string location() const;

 private:
  int port_ = 0;
  int pid_ = -1;
};

// `restic backup --stdin` into the local repository `folder`, waiting for input that never comes
// and so holding its lock, from construction until `kill()` (SIGKILL: no cleanup, its lock stays,
// stale) or destruction. POSIX only: elsewhere never `holds_lock()`.
class WaitingRestic {
 public:
  WaitingRestic(const std::filesystem::path& restic, const std::filesystem::path& folder, const std::string& password);
  ~WaitingRestic();
  WaitingRestic(const WaitingRestic&) = delete;
  WaitingRestic& operator=(const WaitingRestic&) = delete;

  bool holds_lock() const { return holds_lock_; }
  void kill();

 private:
  int pid_ = -1;
  int input_ = -1;
  bool holds_lock_ = false;
};

// Writes `size` bytes nothing compresses or deduplicates.
void write_random_file(const std::filesystem::path& file, std::size_t size, unsigned seed);

// Mounts a tmpfs of `bytes` at `folder` (made when missing) and unmounts it at the end; not
// `mounted()` where the machine does not allow it.
class SmallDisk {
 public:
  SmallDisk(const std::filesystem::path& folder, std::size_t bytes);
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool mounted() const { return mounted_; }

 private:
  std::filesystem::path folder_;
  bool mounted_ = false;
};

}  // namespace deckhort::test
