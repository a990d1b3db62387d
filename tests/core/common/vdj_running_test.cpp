#include "deckhort/platform/vdj_running.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/running_program.h"
#include "support/test_support.h"

namespace deckhort {
namespace {

using platform::RunningProcess;

TEST(VirtualDjRunning, FindsItByItsNameOnEverySystemInAnyCase) {
  struct Case {
    RunningProcess process;
    bool found;
  };
  const Case cases[] = {
      {{"virtualdj.exe", "virtualdj.exe"}, true},                        // Windows
      {{"VIRTUALDJ.EXE", ""}, true},                                     // case does not matter
      {{"VirtualDJ", "VirtualDJ"}, true},                                // macOS
      {{"wine64-preload", "virtualdj.exe"}, true},                       // Wine, by its program file
      {{"virtualdj.exe", "wine64-preloader"}, true},                     // Wine, by the name it sets
      {{"VirtualDJ Helper", "VirtualDJ Helper"}, false},                 // a helper, not VirtualDJ itself
      {{"virtualdj.exe.bak", ""}, false},
      {{"notvirtualdj.exe", "notvirtualdj.exe"}, false},
      {{"deckhort", "deckhort"}, false},
      {{"", ""}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_virtualdj_running({RunningProcess{"bash", "bash"}, c.process}), c.found)
        << c.process.name << " / " << c.process.executable;
  }
  EXPECT_FALSE(is_virtualdj_running(std::vector<RunningProcess>{}));
}

#ifdef __linux__
// Exec sets the name the list shows; give the new process a moment to get there.
bool seen_within_seconds(int seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!is_virtualdj_running()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

TEST(SerialVirtualDjRunning, FindsARealProcessNamedLikeIt) {
  if (is_virtualdj_running()) GTEST_SKIP() << "VirtualDJ already runs on this machine";
  const test::TempDir dir;
  struct Case {
    const char* file;
    std::string first_argument;
  };
  const Case cases[] = {
      {"virtualdj.exe", ""},
      {"VirtualDJ", ""},
      // Started as Wine starts a Windows program: the command names the Windows file.
      {"wine-program", R"(C:\Program Files\VirtualDJ\virtualdj.exe)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    {
      const test::RunningProgram program(dir / c.file, c.first_argument);
      EXPECT_TRUE(seen_within_seconds(5));
    }
    EXPECT_FALSE(is_virtualdj_running());
  }
}
#endif

}  // namespace
}  // namespace deckhort
