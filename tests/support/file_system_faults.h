#pragma once

// Real file systems in the states a user's drive can be in, for tests that run as root on
// Linux: a tiny tmpfs filled to the last byte, a read-only bind mount, permission bits that
// deny root too, a named pipe, and links planted at the names the tool once used for its
// temporary files. Each reports why it could not be set up, so a test can skip cleanly.

#ifdef __linux__

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

namespace deckhort::test {

// A tmpfs of a few pages, filled to the last byte: files and folders can still be made, data
// not.
class FullDisk {
 public:
  explicit FullDisk(const std::filesystem::path& mount_point) : mount_point_(mount_point) {
    std::filesystem::create_directories(mount_point);
    if (::mount("tmpfs", mount_point.c_str(), "tmpfs", 0, "size=64k") != 0) {
      error_ = std::strerror(errno);
      return;
    }
    mounted_ = true;
  }
  ~FullDisk() {
    if (mounted_) ::umount2(mount_point_.c_str(), MNT_DETACH);
  }
  FullDisk(const FullDisk&) = delete;
  FullDisk& operator=(const FullDisk&) = delete;

  // Takes the rest of the space (after the test has put its files there).
  void fill() const {
    const int fd = ::open((mount_point_ / "filler").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    const std::string block(4096, 'f');
    while (fd >= 0 && ::write(fd, block.data(), block.size()) > 0) {
    }
    // The last partial page.
    while (fd >= 0 && ::write(fd, "f", 1) > 0) {
    }
    if (fd >= 0) ::close(fd);
  }

  bool mounted() const { return mounted_; }
  const std::string& error() const { return error_; }

 private:
  std::filesystem::path mount_point_;
  bool mounted_ = false;
  std::string error_;
};

// The folder mounted read-only over itself: its files stay readable and their bits say
// writable, but nothing in it can be made, changed or renamed.
class ReadOnlyFolder {
 public:
  explicit ReadOnlyFolder(const std::filesystem::path& folder) : folder_(folder) {
    if (::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0) {
      error_ = std::strerror(errno);
      return;
    }
    mounted_ = true;
    if (::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
      error_ = std::strerror(errno);
    }
  }
  ~ReadOnlyFolder() {
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
  }
  ReadOnlyFolder(const ReadOnlyFolder&) = delete;
  ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

  bool read_only() const { return mounted_ && error_.empty(); }
  const std::string& error() const { return error_; }

 private:
  std::filesystem::path folder_;
  bool mounted_ = false;
  std::string error_;
};

// Takes from the calling thread the two capabilities that let root pass over permission bits
// (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH), so a folder or file without permission denies this
// thread as it denies a user; they come back at the end. Code under test must run on this
// thread. Nothing to take when the tests do not run as root.
class PermissionBitsDenyRoot {
 public:
  PermissionBitsDenyRoot() {
    if (::geteuid() != 0) {
      active_ = true;
      return;
    }
    header_.version = _LINUX_CAPABILITY_VERSION_3;
    header_.pid = 0;
    if (::syscall(SYS_capget, &header_, saved_) != 0) return;
    __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
    reduced[0].effective &= ~((1U << CAP_DAC_OVERRIDE) | (1U << CAP_DAC_READ_SEARCH));
    active_ = ::syscall(SYS_capset, &header_, reduced) == 0;
    restore_ = active_;
  }
  ~PermissionBitsDenyRoot() {
    if (restore_) ::syscall(SYS_capset, &header_, saved_);
  }
  PermissionBitsDenyRoot(const PermissionBitsDenyRoot&) = delete;
  PermissionBitsDenyRoot& operator=(const PermissionBitsDenyRoot&) = delete;

  bool active() const { return active_; }

 private:
  __user_cap_header_struct header_{};
  __user_cap_data_struct saved_[2]{};
  bool active_ = false;
  bool restore_ = false;
};

// A named pipe, and a watcher that notes whether anything opened it for reading: it keeps
// trying to open the writing end (which succeeds only while a reader has it open) and closes
// it at once, so a reader that would wait for data is not left hanging either.
class WatchedPipe {
 public:
  explicit WatchedPipe(const std::filesystem::path& file) {
    made_ = ::mkfifo(file.c_str(), 0644) == 0;
    if (!made_) return;
    watcher_ = std::thread([this, file] {
      while (!done_.load()) {
        const int fd = ::open(file.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
          opened_for_reading_.store(true);
          ::close(fd);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
  }
  ~WatchedPipe() {
    done_.store(true);
    if (watcher_.joinable()) watcher_.join();
  }
  WatchedPipe(const WatchedPipe&) = delete;
  WatchedPipe& operator=(const WatchedPipe&) = delete;

  bool made() const { return made_; }
  bool opened_for_reading() const { return opened_for_reading_.load(); }

 private:
  bool made_ = false;
  std::atomic<bool> done_{false};
  std::atomic<bool> opened_for_reading_{false};
  std::thread watcher_;
};

// Symbolic links to `outside` under every name of the form ".deckhort-{pid}-{n}.tmp" a
// process with that id would give its first `count` temporary files in `folder`.
inline void plant_links_at_predictable_names(const std::filesystem::path& folder, long pid,
                                             const std::filesystem::path& outside, int count = 64) {
  for (int n = 0; n < count; ++n) {
    std::filesystem::create_symlink(outside,
                                    folder / (".deckhort-" + std::to_string(pid) + "-" + std::to_string(n) + ".tmp"));
  }
}

}  // namespace deckhort::test

#endif
