/*
 * Provides two executors that keep tasks under a mutex but run them with it released, so a task
 * may schedule more work on the same executor. The manual one keeps tasks in a map by id and runs
 * them on the thread that asks, which lets a test choose the order. The pool's workers sleep on a
 * condition variable and pick tasks by priority until shutdown has drained the queue.
 */
#pragma once

// Executors for the future tests: one that holds tasks until the test runs them, and a small
// thread pool.

#include "corelib/synchronization/mutex.h"
#include "vizeduv/core/async/executor.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace KVTx_imp {
namespace testing {

// Queues tasks with reserved ids; the test runs them. Records priority updates.
class ManualExecutor : public KVTx_Executor {
 public:
  TaskId ReserveTaskId() override {
    std::lock_guard<std::mutex> lock(mu_);
    return next_id_++;
  }
  TaskId ScheduleInvocable(Invocable<void()> task, int priority) override {
    std::lock_guard<std::mutex> lock(mu_);
    if (refuse_) return kInvalidTaskId;
    const TaskId id = next_id_++;
    tasks_.emplace(id, Task{std::move(task), priority});
    return id;
  }
  // The id should come from ReserveTaskId and be used once: emplace keeps the task already queued
  // under an id.
  bool ScheduleWithReservedTaskId(TaskId id, Invocable<void()> task, int priority) override {
    std::lock_guard<std::mutex> lock(mu_);
    if (refuse_) return false;
    tasks_.emplace(id, Task{std::move(task), priority});
    return true;
  }
  KVTx_corex::Status UpdateTaskPriority(TaskId id, int priority) override {
    std::lock_guard<std::mutex> lock(mu_);
    // Recorded before the outcome is known, so updates() also lists attempts that end in an error.
    updates_.emplace_back(id, priority);
    if (update_error_) return KVTx_corex::InternalError("queue broken");
    auto it = tasks_.find(id);
    if (it == tasks_.end()) return KVTx_corex::NotFoundError("no such task");
    it->second.priority = priority;
    return KVTx_corex::OkStatus();
  }
  bool IsTaskReprioritizingSupported() override { return true; }
  void Shutdown() override {}
  int GetPendingTaskCount() override {
    std::lock_guard<std::mutex> lock(mu_);
    return static_cast<int>(tasks_.size());
  }

  // The priority of a queued task, -1 when there is none with that id.
  int PriorityOf(TaskId id) {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = tasks_.find(id);
    return it == tasks_.end() ? -1 : it->second.priority;
  }
  std::vector<TaskId> Pending() {
    std::lock_guard<std::mutex> lock(mu_);
    std::vector<TaskId> ids;
    for (const auto& [id, task] : tasks_) ids.push_back(id);
    return ids;
  }
  // Runs the task with `id` (as the current executor); false when there is none.
  bool Run(TaskId id) {
    Invocable<void()> task;
    {
      std::lock_guard<std::mutex> lock(mu_);
      auto it = tasks_.find(id);
      if (it == tasks_.end()) return false;
      // The task leaves the map before it runs, so during its own run it no longer counts as
      // pending and a priority update for it gives NotFound.
      task = std::move(it->second.task);
      tasks_.erase(it);
    }
    // Restoring the previous executor lets a task call Run on another executor and still find its
    // own afterwards.
    KVTx_Executor* previous = CurrentExecutor();
    SetCurrentExecutor(this);
    task();
    SetCurrentExecutor(previous);
    return true;
  }
  void RunAll() {
    // Reads the pending ids afresh each round, so tasks queued by running tasks also run. The
    // lowest id goes first, whatever the priorities: with 0 and 1 queued, if 0 schedules 2, the
    // order is 0, 1, 2.
    for (std::vector<TaskId> ids = Pending(); !ids.empty(); ids = Pending()) Run(ids.front());
  }
  std::vector<std::pair<TaskId, int>> updates() {
    std::lock_guard<std::mutex> lock(mu_);
    return updates_;
  }
  void set_refuse(bool refuse) { refuse_ = refuse; }
  void set_update_error(bool error) { update_error_ = error; }

 private:
  struct Task {
    Invocable<void()> task;
    int priority;
  };
  std::mutex mu_;
  // Reserved and directly scheduled tasks draw from this one counter, so their ids do not collide.
  TaskId next_id_ = 0;
  std::map<TaskId, Task> tasks_;
  std::vector<std::pair<TaskId, int>> updates_;
  bool refuse_ = false;
  bool update_error_ = false;
};

// Runs tasks on a few threads, highest priority first, each thread's current executor being
// the pool.
class ThreadPoolExecutor : public KVTx_Executor {
 public:
  explicit ThreadPoolExecutor(int threads) {
    for (int i = 0; i < threads; ++i) {
      threads_.emplace_back([this] {
        SetCurrentExecutor(this);
        Work();
      });
    }
  }
  ~ThreadPoolExecutor() override { Shutdown(); }

  TaskId ScheduleInvocable(Invocable<void()> task, int priority) override {
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (stopping_) return kInvalidTaskId;
      queue_.push_back({priority, std::move(task)});
    }
    cv_.notify_one();
    return kNoTaskId;
  }
  // Tasks already queued still run before the workers exit, while new ones are turned away. A
  // second call, such as the destructor's, finds no joinable thread and does nothing more.
  void Shutdown() override {
    {
      std::lock_guard<std::mutex> lock(mu_);
      // Set under the mutex, so a worker cannot miss the notification between testing its
      // condition and going to sleep.
      stopping_ = true;
    }
    cv_.notify_all();
    for (std::thread& t : threads_) {
      if (t.joinable()) t.join();
    }
  }

 private:
  struct Entry {
    int priority;
    Invocable<void()> task;
  };
  void Work() {
    for (;;) {
      Invocable<void()> task;
      {
        std::unique_lock<std::mutex> lock(mu_);
        cv_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        // An empty queue here means the wait ended because of stopping_; otherwise a worker keeps
        // taking tasks even during shutdown.
        if (queue_.empty()) return;
        // max_element returns the first of equal maxima and new entries go to the back, so equal
        // priorities run in arrival order. With priorities 1, 5, 5 queued, the second entry is
        // taken first, then the third, then the first.
        auto best =
            std::max_element(queue_.begin(), queue_.end(), [](const Entry& a, const Entry& b) {
              return a.priority < b.priority;
            });
        task = std::move(best->task);
        queue_.erase(best);
      }
      task();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Entry> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace testing
}  // namespace KVTx_imp
