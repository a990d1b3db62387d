/*
 * Checks the durable-write helpers. On Linux, this executable defines its own fsync and rename;
 * they log each call while recording is on, then pass it to the C library's version. RecordedCalls
 * clears the log and starts recording, and take() stops recording and returns the log. That lets
 * one test assert write_file_atomically's order: flush the temporary file, rename it over the
 * target, flush the folder. The other tests check the error codes of rename_durably and the flush
 * functions, including the platforms where a whole-file-system flush is not supported.
 */
#include "deckhort/platform/durable.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "deckhort/platform/file_io.h"
#include "support/test_support.h"

#ifdef __linux__
#include <dlfcn.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

#ifdef __linux__
// The library's calls to fsync and rename land here first (an executable's definitions win over
// the C library's), so a test can see which files reached the disk and in what order; each call
// then goes on to the real one.
namespace {

// One mutex guards both recording and recorded, since fsync or rename may be called from any
// thread.
std::mutex recorded_mutex;
bool recording = false;
std::vector<std::string> recorded;

void record(std::string event) {
  const std::lock_guard lock(recorded_mutex);
  if (recording) recorded.push_back(std::move(event));
}

std::string descriptor_path(int fd) {
  std::error_code ignored;
  // The /proc/self/fd link gives the descriptor's resolved path. A read failure is ignored and
  // gives an empty string.
  return fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ignored).string();
}

template <typename Function>
Function real(const char* name) {
  // RTLD_NEXT skips this executable's definition and finds the next one in search order, the C
  // library's.
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int fsync(int fd) {
  record("fsync " + descriptor_path(fd));
  // static makes the lookup happen once, on the first call.
  static const auto next = real<int (*)(int)>("fsync");
  return next(fd);
}

extern "C" int rename(const char* from, const char* to) {
  record(std::string("rename ") + from + " -> " + to);
  static const auto next = real<int (*)(const char*, const char*)>("rename");
  return next(from, to);
}
#endif

namespace deckhort {
namespace {

#ifdef __linux__
class RecordedCalls {
 public:
  RecordedCalls() {
    const std::lock_guard lock(recorded_mutex);
    recorded.clear();
    recording = true;
  }
  // Recording stops even when take() was never called, so later tests' calls are not logged.
  ~RecordedCalls() {
    const std::lock_guard lock(recorded_mutex);
    recording = false;
  }
  std::vector<std::string> take() {
    const std::lock_guard lock(recorded_mutex);
    recording = false;
    return recorded;
  }
};

TEST(Durable, AtomicWriteFlushesTheTemporaryFileThenRenamesThenFlushesTheFolder) {
  const test::TempDir dir;
  // canonical is needed because /proc links hold resolved paths, and the expected strings are
  // compared against them.
  const fs::path folder = fs::canonical(dir.path());
  const fs::path target = folder / "settings.xml";
  test::write_file(target, "old");

  RecordedCalls calls;
  write_file_atomically(target, "new");
  const std::vector<std::string> events = calls.take();

  ASSERT_EQ(events.size(), 3U) << ::testing::PrintToString(events);
  // The temporary file's name is known only from the first event, and it must lie in the target's
  // folder.
  const std::string temporary = events[0].substr(std::string("fsync ").size());
  EXPECT_EQ(fs::path(temporary).parent_path(), folder);
  EXPECT_EQ(events[1], "rename " + temporary + " -> " + target.string());
  EXPECT_EQ(events[2], "fsync " + folder.string());
  EXPECT_EQ(test::read_file(target), "new");
}
#endif

TEST(Durable, RenameReplacesTheTargetAndReportsFailuresWithoutTouchingIt) {
  const test::TempDir dir;
  test::write_file(dir / "target", "old");
  test::write_file(dir / "temporary", "new");

  // An empty error_code means success; the target now holds the new bytes and the temporary file
  // is gone.
  EXPECT_FALSE(platform::rename_durably(dir / "temporary", dir / "target"));
  EXPECT_EQ(test::read_file(dir / "target"), "new");
  EXPECT_FALSE(fs::exists(dir / "temporary"));

  // Renaming again finds no temporary file, and the failed call leaves the target as it was.
  EXPECT_EQ(platform::rename_durably(dir / "temporary", dir / "target"), std::errc::no_such_file_or_directory);
  EXPECT_EQ(test::read_file(dir / "target"), "new");
}

TEST(Durable, FlushesReportTheSystemsFailures) {
  const test::TempDir dir;
  test::write_file(dir / "file", "data");

  EXPECT_FALSE(platform::flush_file(dir / "file"));
  EXPECT_FALSE(platform::flush_folder(dir.path()));
  EXPECT_EQ(platform::flush_file(dir / "missing"), std::errc::no_such_file_or_directory);
#ifndef _WIN32
  // Skipped on Windows; elsewhere a regular file flushed as a folder gives not_a_directory.
  EXPECT_EQ(platform::flush_folder(dir / "file"), std::errc::not_a_directory);
#endif
}

TEST(Durable, FileSystemFlushIsDoneOrSaysTheCallerMustFlushEachFile) {
  const test::TempDir dir;
  // Only Linux flushes a whole file system. Other platforms report function_not_supported even for
  // a missing path, so the caller must flush each file itself.
  const std::error_code result = platform::flush_file_system(dir.path());
#ifdef __linux__
  EXPECT_FALSE(result) << result.message();
#else
  EXPECT_EQ(result, std::errc::function_not_supported);
#endif
  EXPECT_EQ(platform::flush_file_system(dir / "missing"),
#ifdef __linux__
            std::errc::no_such_file_or_directory
#else
            std::errc::function_not_supported
#endif
  );
}

}  // namespace
}  // namespace deckhort
