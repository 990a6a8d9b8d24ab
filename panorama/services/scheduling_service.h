#pragma once

// The engine's scheduling service: each task runs once on the global high-priority queue,
// guarded by a `TaskContainer` that shares the task's mutex. After every run, also of a task
// destroyed before it could run, "kJetloJobCompleteNotification" is posted on the main queue.
//
// Ownership: the container owns a task whose ownership word is 0 and deletes it once the
// container ends; a task with a nonzero word stays the engine's. The engine may destroy its
// task at any time: the task's destructor detaches the container under the shared mutex, and
// waits for a run in progress, since the run holds that mutex.
//
// Threads: ScheduleTask from any thread; no queue of its own, no limit, no ordering.

#include "geo/imagery/viewer/render/api/platform.h"

#include <memory>

namespace geo_imagery_viewer::api {

class TaskContainer final : public Container {
 public:
  explicit TaskContainer(Task* task);
  ~TaskContainer();
  TaskContainer(const TaskContainer&) = delete;
  TaskContainer& operator=(const TaskContainer&) = delete;

  // Runs the task under its mutex if it is still attached.
  void Run();
  // From the task's destructor, under the shared mutex.
  void Detach() override;

 private:
  // Read and written only under *mutex_.
  Task* task_;
  const std::shared_ptr<KVTx_corex::Mutex> mutex_;
};

}  // namespace geo_imagery_viewer::api

namespace geo_imagery_viewer::platform_ios {

inline constexpr char kJetloJobCompleteNotification[] = "kJetloJobCompleteNotification";

class IVIOSSchedulingService final : public api::SchedulingService {
 public:
  void ScheduleTask(api::Task* task) override;
};

}  // namespace geo_imagery_viewer::platform_ios
