/*
 * Runs an engine task once on a global queue through a container that shares the task's mutex.
 * Running and ending the container both check task_ under that mutex, so a task the engine has
 * already destroyed is neither run nor deleted again.
 */
#include "panorama/services/scheduling_service.h"

#include "platform/dispatch/queue.h"
#include "platform/foundation/notification_center.h"

namespace geo_imagery_viewer::api {

TaskContainer::TaskContainer(Task* task) : task_(task), mutex_(task->mutex) {
  KVTx_corex::MutexLock lock(mutex_.get());
  task_->container = this;
}

TaskContainer::~TaskContainer() {
  Task* doomed = nullptr;
  {
    KVTx_corex::MutexLock lock(mutex_.get());
    if (task_ != nullptr) {
      task_->container = nullptr;
      if (task_->ownership == 0) doomed = task_;
      task_ = nullptr;
    }
  }
  // Outside the lock: the task's destructor takes the same mutex.
  delete doomed;
}

void TaskContainer::Run() {
  KVTx_corex::MutexLock lock(mutex_.get());
  if (task_ != nullptr) task_->Run();
}

// Takes no lock itself, since the caller already holds the mutex.
void TaskContainer::Detach() {
  task_ = nullptr;
}

}  // namespace geo_imagery_viewer::api

namespace geo_imagery_viewer::platform_ios {

void IVIOSSchedulingService::ScheduleTask(api::Task* task) {
  // The block owns the container; releasing the block ends it.
  auto container = std::make_shared<api::TaskContainer>(task);
  platform::dispatch::Queue::global(platform::foundation::QualityOfService::kUserInitiated)
      ->async([container = std::move(container)]() mutable {
        container->Run();
        platform::dispatch::Queue::main()->async([] {
          platform::foundation::NotificationCenter::defaultCenter()->postNotification(
              kJetloJobCompleteNotification);
        });
        // Drops the block's reference here, so an owned task is deleted on this thread right after
        // its run and not whenever the queue releases the block.
        container.reset();
      });
}

}  // namespace geo_imagery_viewer::platform_ios
