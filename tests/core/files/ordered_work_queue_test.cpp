#include "deckhort/copy/ordered_work_queue.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace deckhort {
namespace {

struct QueueCase {
  const char* name;
  unsigned workers;
};

class OrderedWorkQueueTest : public ::testing::TestWithParam<QueueCase> {};

// Later pieces finish their work first (earlier ones sleep longer), yet the finish steps run in
// the order the work was pushed.
TEST_P(OrderedWorkQueueTest, FinishStepsRunInPushOrder) {
  OrderedWorkQueue queue(GetParam().workers);
  std::vector<int> finished;
  for (int i = 0; i < 12; ++i) {
    queue.push([i] { std::this_thread::sleep_for(std::chrono::milliseconds(12 - i)); },
               [&finished, i] { finished.push_back(i); });
  }
  queue.drain();
  std::vector<int> expected(12);
  for (int i = 0; i < 12; ++i) expected[static_cast<std::size_t>(i)] = i;
  EXPECT_EQ(finished, expected);
  EXPECT_TRUE(queue.idle());
}

TEST_P(OrderedWorkQueueTest, AFailedWorkSurfacesAtItsOwnFinishStepAndStopsTheLaterOnes) {
  OrderedWorkQueue queue(GetParam().workers);
  std::vector<int> finished;
  std::string caught;
  try {
    for (int i = 0; i < 6; ++i) {
      queue.push(
          [i] {
            if (i == 3) throw std::runtime_error("Arbeit 3 gescheitert");
          },
          [&finished, i] { finished.push_back(i); });
    }
    queue.drain();
  } catch (const std::runtime_error& error) {
    caught = error.what();
  }
  EXPECT_EQ(caught, "Arbeit 3 gescheitert");
  EXPECT_EQ(finished, (std::vector<int>{0, 1, 2}));
}

INSTANTIATE_TEST_SUITE_P(Workers, OrderedWorkQueueTest,
                         ::testing::Values(QueueCase{"inline", 0}, QueueCase{"one", 1}, QueueCase{"four", 4}),
                         [](const ::testing::TestParamInfo<QueueCase>& param_info) {
                           return std::string(param_info.param.name);
                         });

TEST(OrderedWorkQueue, WithoutWorkersTheWorkRunsAtOnceOnTheCallersThread) {
  OrderedWorkQueue queue(0);
  std::thread::id ran_on;
  bool finished = false;
  queue.push([&ran_on] { ran_on = std::this_thread::get_id(); }, [&finished] { finished = true; });
  EXPECT_EQ(ran_on, std::this_thread::get_id());
  EXPECT_TRUE(finished);
  EXPECT_TRUE(queue.idle());
}

TEST(OrderedWorkQueue, TheDestructorDropsWorkNotYetStarted) {
  std::atomic<int> started{0};
  std::atomic<bool> release{false};
  int finished = 0;
  // Lets the first piece go once the destructor has had ample time to drop the second.
  std::thread releaser;
  {
    OrderedWorkQueue queue(1);
    // The first piece holds the only worker; the second stays unstarted until the queue goes.
    queue.push(
        [&] {
          ++started;
          while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        },
        [&finished] { ++finished; });
    queue.push([&started] { ++started; }, [&finished] { ++finished; });
    while (started == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    releaser = std::thread([&release] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      release = true;
    });
  }
  releaser.join();
  EXPECT_EQ(started, 1);
  EXPECT_EQ(finished, 0);
}

// Work done at once on the caller's thread (a small file) does not wait for a piece under way on
// a worker (a large file): the caller goes on pushing, and the finish steps still keep the order.
TEST(OrderedWorkQueue, WorkDoneAtOncePassesWorkUnderWayAndFinishesInOrder) {
  std::atomic<bool> release{false};
  std::atomic<bool> pushed_all{false};
  std::vector<int> finished;
  bool waited_for_the_worker = true;
  // Lets the worker go once every push returned, or after a long while should a push block.
  std::thread releaser([&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!pushed_all && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    release = true;
  });
  {
    OrderedWorkQueue queue(1);
    queue.push(
        [&release] {
          while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        },
        [&finished] { finished.push_back(0); });
    for (int i = 1; i <= 1000; ++i) queue.push({}, [&finished, i] { finished.push_back(i); });
    waited_for_the_worker = release.load();
    pushed_all = true;
    queue.drain();
  }
  releaser.join();
  EXPECT_FALSE(waited_for_the_worker);
  ASSERT_EQ(finished.size(), 1001U);
  for (std::size_t i = 0; i < finished.size(); ++i) EXPECT_EQ(finished[i], static_cast<int>(i));
}

TEST(OrderedWorkQueue, AWorkerThatCannotStartLeavesTheOthersToDoTheWork) {
  const auto fail_after = [](int allowed) {
    return [allowed, count = std::make_shared<int>(0)](std::function<void()> run) {
      if ((*count)++ >= allowed)
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
      return std::thread(std::move(run));
    };
  };
  for (const int allowed : {0, 2}) {
    OrderedWorkQueue queue(4, fail_after(allowed));
    EXPECT_EQ(queue.workers(), static_cast<std::size_t>(allowed));
    int finished = 0;
    for (int i = 0; i < 10; ++i) queue.push([] {}, [&finished] { ++finished; });
    queue.drain();
    EXPECT_EQ(finished, 10) << allowed << " workers started";
  }
}

}  // namespace
}  // namespace deckhort
