// Engine tasks on the scheduling service: runs, deletions, tasks the engine destroys first,
// and one job-complete notification per scheduled task.

#include "panorama/services/scheduling_service.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/run_loop.h"

#include <doctest/doctest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace kvt_scheduling_service_test {

using geo_imagery_viewer::api::Task;
using geo_imagery_viewer::api::TaskContainer;

// Atomic because tasks run and die on queue threads while the test thread polls. Tasks keep a
// reference, so the counts must outlive them.
struct Counts {
  std::atomic<int> runs{0};
  std::atomic<int> deletions{0};
};

class CountingTask final : public Task {
 public:
  explicit CountingTask(Counts& counts, int ownership = 0) : counts_(counts) {
    this->ownership = ownership;
  }
  ~CountingTask() override { ++counts_.deletions; }
  void Run() override { ++counts_.runs; }

 private:
  Counts& counts_;
};

TEST_CASE("a container runs an attached task, deletes what it owns, and skips a destroyed one") {
  struct Case {
    const char* name;
    int ownership;
    bool destroyFirst;
    int runs;
    int deletions;
  };
  // With ownership 0 the container runs the task and then deletes it: 1 and 1. With ownership 1 it
  // runs it but leaves it alive: 1 and 0. In the last row the test's own delete is the one
  // deletion; it detaches the container, which then neither runs nor deletes anything.
  const Case cases[] = {
      {"scheduler-owned", 0, false, 1, 1},
      {"engine-owned", 1, false, 1, 0},
      {"destroyed before its run", 0, true, 0, 1},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    Counts counts;
    auto* task = new CountingTask(counts, c.ownership);
    {
      // The inner block ends the container before the checks, because an owned task is deleted
      // only in the container's destructor.
      TaskContainer container(task);
      if (c.destroyFirst) delete task;
      container.Run();
    }
    CHECK(counts.runs == c.runs);
    CHECK(counts.deletions == c.deletions);
    // The task is still alive here, with its link to the ended container cleared. It is deleted
    // after the count checks so as not to disturb them.
    if (c.ownership != 0) {
      CHECK(task->container == nullptr);
      delete task;
    }
  }
}

// A task whose member's destruction lets the host run its container on another thread: the
// window in which the task's members are already dying.
class WithdrawingTask final : public Task {
 public:
  struct Member {
    std::function<void()> on_destroy;
    ~Member() { on_destroy(); }
  };
  WithdrawingTask(Counts& counts, std::function<void()> on_destroy)
      : counts_(counts), member_{std::move(on_destroy)} {
    this->ownership = 1;
  }
  // Withdraw has to run in this body, before member_ is destroyed. The base destructor comes only
  // after the members, by which time the callback has already tried to run the task.
  ~WithdrawingTask() override { Withdraw(); }
  void Run() override { ++counts_.runs; }

 private:
  Counts& counts_;
  Member member_;
};

TEST_CASE("a task the engine destroys is not run while its members die") {
  Counts counts;
  TaskContainer* host = nullptr;
  // The join makes the destructor wait until Run has returned, so the attempt always falls inside
  // the window. Run takes the task's mutex, so the mutex must be free again by then or the join
  // would never end.
  auto* task = new WithdrawingTask(counts, [&] { std::thread([&] { host->Run(); }).join(); });
  {
    TaskContainer container(task);
    host = &container;
    delete task;
  }
  CHECK(counts.runs == 0);
}

TEST_CASE("scheduled tasks run once each, the scheduler's are deleted, and each run is announced") {
  constexpr int kTasks = 24;
  Counts counts;
  std::atomic<int> notifications{0};
  auto center = platform::foundation::NotificationCenter::defaultCenter();
  auto token = center->addObserver(geo_imagery_viewer::platform_ios::kJetloJobCompleteNotification,
                                   nullptr, [&](const auto&) { ++notifications; });
  geo_imagery_viewer::platform_ios::IVIOSSchedulingService service;
  std::vector<CountingTask*> engineOwned;
  for (int i = 0; i < kTasks; ++i) {
    // Every third task stays the engine's.
    auto* task = new CountingTask(counts, i % 3 == 0 ? 1 : 0);
    // Read before scheduling: once handed over, a task with ownership 0 may already be deleted. Of
    // the 24 tasks, i = 0, 3, … 21 stay the engine's, which makes 8 and leaves 16 expected
    // deletions.
    if (task->ownership != 0) engineOwned.push_back(task);
    service.ScheduleTask(task);
  }
  // A container ends after its notification is queued: wait for both.
  const int expectedDeletions = kTasks - static_cast<int>(engineOwned.size());
  // A lost run or notification ends in failed checks after a minute, not in an endless wait.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while ((notifications.load() < kTasks || counts.deletions.load() < expectedDeletions) &&
         std::chrono::steady_clock::now() < deadline) {
    // The notifications come through the main queue, which moves only while this loop runs. Short
    // slices are needed because a deletion on a worker thread does not wake the loop.
    platform::foundation::RunLoop::main()->runOnce(std::chrono::steady_clock::now() +
                                                   std::chrono::milliseconds(10));
  }
  // The observer captures a local by reference, so it must be gone before the test returns.
  center->removeObserver(token);
  CHECK(notifications == kTasks);
  CHECK(counts.runs == kTasks);
  CHECK(counts.deletions == expectedDeletions);
  for (CountingTask* task : engineOwned) delete task;
}

}  // namespace kvt_scheduling_service_test
